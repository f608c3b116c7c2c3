/*
 * Collects the "path" members of the fs scope's allow and deny items for a call's grants. Items
 * with no "path" text are skipped.
 */
#include "shell/services/granted_paths.h"

#include "shell/services/service_context.h"

namespace shell {
namespace {

std::vector<std::string> path_values(const std::vector<acl::ScopeItem>& items) {
  std::vector<std::string> paths;
  for (const auto& item : items) {
    if (auto path = item.text_member("path")) paths.emplace_back(*path);
  }
  return paths;
}

}  // namespace

scope::fs::GrantedPaths granted_paths(const Invocation& call) {
  // A call with no context or authority gets empty allow and deny lists.
  if (!call.context || !call.context->authority) return {};
  const auto lists = call.context->authority->scope_for_call("fs", call.grants);
  return {path_values(lists.allow), path_values(lists.deny)};
}

}  // namespace shell
