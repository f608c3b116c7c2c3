// The file-system scope values that a call's grants carry, which the services
// that take paths from the page (the file service, the store) hold them to.
#pragma once

#include "shell/ipc/invocation.h"
#include "shell/scope/fs/path_admission.h"

namespace shell {

// The "path" values of the file service's scope for `call`'s grants.
scope::fs::GrantedPaths granted_paths(const Invocation& call);

}  // namespace shell
