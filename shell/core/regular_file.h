// Opening and reading paths that must be regular files. A named pipe, a device
// or a socket is refused before a byte is read, so that no open waits for a
// pipe's other end and no read goes on without end.
#pragma once

#include <sys/types.h>

#include <string>
#include <variant>

#include "shell/core/file_descriptor.h"

namespace shell {

// Why a path did not give a regular file.
struct FileError {
  int os_error = 0;          // the system's error number, or 0 for a special file
  std::string special_kind;  // then what the path is: "a named pipe", "a socket", ...

  // "not a regular file (a named pipe)", or `os_text` of the error number.
  template <typename OsText>
  std::string text(OsText os_text) const {
    return os_error != 0 ? std::string(os_text(os_error))
                         : "not a regular file (" + special_kind + ")";
  }
};

// Opens `path`, links followed, with `flags` (and `mode` when they create),
// and gives the descriptor only when it is a regular file; a folder gives the
// error "Is a directory". The open itself never waits.
std::variant<FileDescriptor, FileError> open_regular_file(const std::string& path, int flags,
                                                          mode_t mode = 0);

// The bytes of the regular file at `path`: at most as many as it held when it
// was opened, so that a file that grows while it is read still gives a bound.
std::variant<std::string, FileError> read_regular_file(const std::string& path);

}  // namespace shell
