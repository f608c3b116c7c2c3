/*
 * Narrows the file-system scope to one call and checks a page-given path against it.
 * call_path_scope asks the call's authority for the "fs" allow and deny items of the call's grants
 * and converts their path values into a PathScope. admitted_path checks a path against that scope
 * and returns it as resolved, or the scope's refusal. Decoding accepts only the "AppLocalData"
 * base.
 */
#include "shell/services/fs/fs_paths.h"

#include "shell/acl/command_authority.h"
#include "shell/services/service_context.h"

namespace shell::fs {
namespace {

// Items without a text "path" member are skipped, so they neither allow nor deny a path.
std::vector<std::string> path_values(const std::vector<acl::ScopeItem>& items) {
  std::vector<std::string> paths;
  for (const auto& item : items) {
    if (auto path = item.text_member("path")) paths.emplace_back(*path);
  }
  return paths;
}

}  // namespace

scope::fs::PathScope call_path_scope(const Invocation& call,
                                     const scope::fs::FileSystemScope& scope) {
  const auto lists = call.context->authority->scope_for_call("fs", call.grants);
  return scope.convert(path_values(lists.allow), path_values(lists.deny));
}

Expected<std::string> admitted_path(const Invocation& call, const scope::fs::FileSystemScope& scope,
                                    const scope::fs::PathScope& call_scope, std::string_view path,
                                    std::optional<BaseDirectory> base) {
  // Whatever base is given, relative paths are taken from the context's data directory; without a
  // base an empty string is passed.
  const std::string base_directory = base ? call.context->data_dir : std::string();
  auto checked = scope.check(path, base_directory, call_scope);
  if (!checked.allowed) return Unexpected{std::move(checked.error)};
  return std::move(checked.resolved_path);
}

}  // namespace shell::fs

namespace shell::ipc {

fs::BaseDirectory Decode<fs::BaseDirectory>::from(const nlohmann::json& value) {
  const auto name = Decode<std::string>::from(value);
  if (name != "AppLocalData") {
    throw ArgumentError("unknown base directory `" + name + "`, expected `AppLocalData`");
  }
  return fs::BaseDirectory::app_local_data;
}

}  // namespace shell::ipc
