// Whole-file text access for the page, at any path the process may open.
#pragma once

#include <string>

#include "commands/command_result.h"

namespace commands {

// The file's bytes as text; they must be valid UTF-8.
CommandResult read_file(const std::string& path);

// Creates or truncates the file and writes `content` exactly; on success
// prints "Wrote file to <path>" on standard output.
CommandResult write_file(const std::string& path, const std::string& content);

// The same write, without the line on standard output.
CommandResult write_whole_file(const std::string& path, const std::string& content);

}  // namespace commands
