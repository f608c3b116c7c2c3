// Whole-file text access for the page, at any path the process may open.
#pragma once

#include <string>

#include "src/commands/command_result.h"

namespace commands {

// The file's bytes as a JSON string; they must be valid UTF-8. Only a regular file is
// read: a named pipe, a device or a socket is refused before a byte is read.
CommandResult read_file(const std::string& path);

// Creates the file, or overwrites it in place, with `content` exactly; on
// success answers null and prints "Wrote file to <path>" on standard output. Only a regular file
// is written. When the disk has no room for `content`, the file keeps its old
// bytes, and a file that this write made is removed again.
CommandResult write_file(const std::string& path, const std::string& content);

// The same write, without the line on standard output.
CommandResult write_whole_file(const std::string& path, const std::string& content);

}  // namespace commands
