// Opening and reading paths that must be regular files. A named pipe, a device
// or a socket is refused before a byte is read, so that no open waits for a
// pipe's other end and no read goes on without end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <variant>

#include "shell/core/file_descriptor.h"

namespace shell {

// The most that a whole-file read takes in: far above any show file (a few
// MiB), and low enough that the copies a read makes on its way to the page
// (the bytes, the JSON answer, the page's own string of twice the length) fit
// in a desktop's memory. A file that grows without end meets it too.
inline constexpr std::size_t kMaxReadBytes = std::size_t{256} << 20;

// Why a path did not give a regular file.
struct FileError {
  int os_error = 0;          // the system's error number, or 0 for a special file
  std::string special_kind;  // then what the path is: "a named pipe", "a socket", ...
  std::string reason{};      // or, for neither, what went wrong

  // "not a regular file (a named pipe)", the reason, or `os_text` of the error number.
  template <typename OsText>
  std::string text(OsText os_text) const {
    if (os_error != 0) return std::string(os_text(os_error));
    if (!reason.empty()) return reason;
    return "not a regular file (" + special_kind + ")";
  }
};

// Opens `path`, links followed, with `flags` (and `mode` when they create),
// and gives the descriptor only when it is a regular file; a folder gives the
// error "Is a directory". The open itself never waits.
std::variant<FileDescriptor, FileError> open_regular_file(const std::string& path, int flags,
                                                          mode_t mode = 0);

// The same for the entry `name` of the open folder `folder`, which must not be
// a symbolic link (ELOOP).
std::variant<FileDescriptor, FileError> open_regular_file_in(int folder, const std::string& name,
                                                             int flags, mode_t mode = 0);

// The folder at the absolute `path`, opened as a place to look names up in
// (O_PATH), with no symbolic link anywhere on the way (ELOOP), so that what
// is found in it is where `path` says.
std::variant<FileDescriptor, FileError> open_folder_without_links(const std::string& path);

// The bytes of the regular file at `path`, to its end, however much it grew
// while it was read and whatever size the system gave for it (the files of
// /proc say 0). More than kMaxReadBytes is an error.
std::variant<std::string, FileError> read_regular_file(const std::string& path);

// The same for a regular file opened for reading.
std::variant<std::string, FileError> read_to_end(const FileDescriptor& file);

}  // namespace shell
