#include "shell/app/access_check.h"

#include <utility>

#include "shell/assets/app_origin.h"

namespace shell {

std::optional<std::string> check_own_command_origin(const Invocation& call) {
  // No page from elsewhere is loaded into the window (page_confinement.h);
  // were one there, it would not reach them.
  if (!call.command.starts_with(acl::kPluginPrefix) && !is_app_origin(call.page_url)) {
    return acl::not_allowed_error(call.command);
  }
  return std::nullopt;
}

std::optional<std::string> check_plugin_access(const acl::CommandAuthority* authority,
                                               Invocation& call) {
  if (!authority) return acl::not_allowed_error(call.command);
  const acl::CallOrigin origin = acl::classify_origin(call.page_url, app_origins());
  auto decision = authority->check(
      acl::CommandRequest{call.command, call.window_label, call.webview_label, origin});
  if (!decision.may_run()) return std::move(decision.error);
  call.grants = std::move(decision.entries);
  return std::nullopt;
}

}  // namespace shell
