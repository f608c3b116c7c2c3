// Whole-file text access for the page, at any path the process may open.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "src/commands/command_result.h"

namespace commands {

// Whether the file-system scope admits a path whose links are all resolved.
// Empty: no scope is consulted.
using ScopeCheck = std::function<bool(const std::string& resolved_path)>;

// A path that the scope admits by a name it goes by (as written, or after a
// link on its way) but that now leads, through a link swapped in for it or for
// a folder on its way, to a file the scope does not admit, is neither read nor
// written: the command fails with "forbidden path: <where it leads> (reached
// through a symbolic link)". A path the scope never admitted is used as it is.

// That refusal for `path`, when it leaves the scope so.
std::optional<std::string> scope_refusal(const std::string& path, const ScopeCheck& admits);

// The file's bytes as a JSON string; they must be valid UTF-8. Only a regular file is
// read: a named pipe, a device or a socket is refused before a byte is read.
CommandResult read_file(const std::string& path, const ScopeCheck& admits = {});

// Creates the file, or replaces it, with `content` exactly; on success answers
// null and prints "Wrote file to <path>" on standard output. Only a regular file
// is written. The new text goes into a new file in the folder of the file that
// `path` leads to, which takes that file's place only once it is whole and on
// the disk: a kill or a full disk leaves the old text, and a file that did not
// exist does not appear. That file keeps its permissions and owner, and a link
// to it stays a link. A file with more than one name (hard links), or in a
// folder where no new file can be made or it cannot get the old one's owner,
// is overwritten in place instead, after room for the new text is reserved.
CommandResult write_file(const std::string& path, const std::string& content,
                         const ScopeCheck& admits = {});

// The same write, without the line on standard output.
CommandResult write_whole_file(const std::string& path, const std::string& content,
                               const ScopeCheck& admits = {});

}  // namespace commands
