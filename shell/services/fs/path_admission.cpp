/*
 * Decides which paths a call may touch: the file-system scope narrowed by the path values of the
 * call's "fs" grants. call_scope converts the grants' allow and deny lists into a PathScope once
 * per distinct pair of lists, caching it under a mutex. admitted_path, admitted_link_path and the
 * two check closures all use that converted scope. The closures hold the scope and the converted
 * scope by shared pointer, so they stay usable after the call returns.
 */
#include "shell/services/fs/path_admission.h"

#include <sys/stat.h>

#include "shell/scope/fs/path_resolution.h"
#include "shell/services/service_context.h"

namespace shell::fs {
namespace {

std::vector<std::string> path_values(const std::vector<acl::ScopeItem>& items) {
  std::vector<std::string> paths;
  for (const auto& item : items) {
    if (auto path = item.text_member("path")) paths.emplace_back(*path);
  }
  return paths;
}

}  // namespace

PathAdmission::PathAdmission(std::shared_ptr<const scope::fs::FileSystemScope> scope)
    : scope_(std::move(scope)) {}

std::shared_ptr<const scope::fs::PathScope> PathAdmission::call_scope(
    const Invocation& call) const {
  acl::ScopeLists lists;
  // Without a context or an authority both lists stay empty, and that empty pair is converted and
  // cached like any other.
  if (call.context && call.context->authority) {
    lists = call.context->authority->scope_for_call("fs", call.grants);
  }
  std::lock_guard lock(converted_mutex_);
  // A linear search on whole lists; nothing here removes entries, so the cache holds one pair per
  // distinct scope seen.
  for (const auto& [values, converted] : converted_) {
    if (values == lists) return converted;
  }
  auto converted = std::make_shared<const scope::fs::PathScope>(
      scope_->convert(path_values(lists.allow), path_values(lists.deny)));
  converted_.emplace_back(std::move(lists), converted);
  return converted;
}

std::string PathAdmission::base_path(std::optional<BaseDirectory> base) const {
  return base ? base_directory_path(*base, scope_->application_data_directory()) : std::string();
}

Expected<std::string> PathAdmission::admitted_path(const Invocation& call, std::string_view path,
                                                   std::optional<BaseDirectory> base) const {
  auto checked = scope_->check(path, base_path(base), *call_scope(call));
  if (!checked.allowed) return Unexpected{std::move(checked.error)};
  return std::move(checked.resolved_path);
}

Expected<std::string> PathAdmission::admitted_link_path(const Invocation& call,
                                                        std::string_view path,
                                                        std::optional<BaseDirectory> base) const {
  // Trailing slashes are trimmed but one character is kept: "a/b/" gives name "b" and folder "a/",
  // "b" alone gives folder ".", and "/" gives an empty name.
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const auto slash = trimmed.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view(".") : trimmed.substr(0, slash + 1);
  // An empty name, "." or ".." cannot be a link entry, so the ordinary check applies.
  if (name.empty() || name == "." || name == "..") return admitted_path(call, path, base);

  const auto resolved_folder = scope::fs::resolve_path(folder, base_path(base));
  // The ordinary check is run so that the refusal carries its reason.
  if (!resolved_folder) return admitted_path(call, path, base);  // refused with its reason
  // At the root, "/" plus name keeps the location from starting with "//".
  const std::string location =
      (*resolved_folder == "/" ? "" : *resolved_folder) + "/" + std::string(name);
  struct stat status {};
  // Anything that is not a link, or cannot be looked at, goes through the ordinary check.
  if (lstat(location.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    return admitted_path(call, path, base);
  }
  // The link is checked at its own location; its target is never resolved.
  auto checked = scope_->check_resolved(location, *call_scope(call));
  if (!checked.allowed) return Unexpected{std::move(checked.error)};
  return location;
}

EntryCheck PathAdmission::entry_check(const Invocation& call) const {
  return [scope = scope_, call_scope = call_scope(call)](const std::string& location) {
    auto checked = scope->check_resolved(location, *call_scope);
    return checked.allowed ? std::nullopt : std::optional(std::move(checked.error));
  };
}

std::function<bool(const std::string& path)> PathAdmission::found_path_check(
    const Invocation& call) const {
  return [scope = scope_, call_scope = call_scope(call)](const std::string& path) {
    return scope->check(path, "", *call_scope).allowed;
  };
}

}  // namespace shell::fs
