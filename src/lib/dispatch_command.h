// The native end of the command bridge for the program's own commands.
#pragma once

#include "shell/ipc/invocation.h"

namespace lib {

// Answers the call and returns true when its name is one of the program's
// commands; returns false, leaving the call unanswered, for any other name.
bool dispatch_command(shell::Invocation& call);

}  // namespace lib
