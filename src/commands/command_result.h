// What a command of the program gives back to the page: the answer of a
// service's command (shell/ipc/command_table.h), a JSON value or one error text
// with which the page's call fails. read_file answers a string, write_file and
// install_plugin null.
#pragma once

#include <nlohmann/json.hpp>

#include "shell/core/expected.h"

namespace commands {

using CommandResult = shell::Expected<nlohmann::json>;

}  // namespace commands
