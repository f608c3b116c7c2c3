// The shell's owned file descriptor and error text, as the commands name them.
#pragma once

#include "shell/core/file_descriptor.h"

namespace commands {

using shell::FileDescriptor;
using shell::os_error_text;

}  // namespace commands
