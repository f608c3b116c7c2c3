// Who may call what. Every call of the page passes here before it is routed.
#pragma once

#include <optional>
#include <string>

#include "shell/acl/command_authority.h"
#include "shell/ipc/invocation.h"

namespace shell {

// The program's own commands (names without "plugin:") reach any file, so only
// the program's own page may call them: the refusal of a call from any other
// page, or nothing.
std::optional<std::string> check_own_command_origin(const Invocation& call);

// Every "plugin:" call is tested against the grants of the calling window
// before any service runs: the refusal, or nothing, in which case the
// admitting entries travel on with the call. Without an authority nothing is
// admitted.
std::optional<std::string> check_plugin_access(const acl::CommandAuthority* authority,
                                               Invocation& call);

}  // namespace shell
