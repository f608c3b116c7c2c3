// The URL code names the shell's value-or-error type in its own namespace.
#pragma once

#include "shell/core/expected.h"

namespace shell::url {

using shell::Expected;
using shell::Unexpected;

}  // namespace shell::url
