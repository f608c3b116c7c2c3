#include "shell/core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace shell {
namespace {

std::optional<std::string> special_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return std::nullopt;
}

}  // namespace

std::variant<FileDescriptor, FileError> open_regular_file(const std::string& path, int flags,
                                                          mode_t mode) {
  struct stat status {};
  // Looked at before the open, since opening a device may already act (a tape
  // rewinds, a watchdog starts), and a socket cannot be opened at all.
  if (::stat(path.c_str(), &status) == 0) {
    if (auto kind = special_kind(status.st_mode)) return FileError{0, std::move(*kind)};
  }
  // Should a pipe take the path's place meanwhile, the open does not wait for its other end.
  FileDescriptor file(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (!file.valid()) return FileError{errno, {}};
  if (::fstat(file.get(), &status) != 0) return FileError{errno, {}};
  if (S_ISDIR(status.st_mode)) return FileError{EISDIR, {}};
  if (!S_ISREG(status.st_mode)) {
    return FileError{0, special_kind(status.st_mode).value_or("an unknown kind of file")};
  }
  const int status_flags = ::fcntl(file.get(), F_GETFL);
  if (status_flags < 0 || ::fcntl(file.get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    return FileError{errno, {}};
  }
  return file;
}

std::variant<std::string, FileError> read_regular_file(const std::string& path) {
  auto opened = open_regular_file(path, O_RDONLY);
  if (auto* error = std::get_if<FileError>(&opened)) return std::move(*error);
  const FileDescriptor& file = std::get<FileDescriptor>(opened);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return FileError{errno, {}};
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t length = 0;
  while (length < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + length, bytes.size() - length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError{errno, {}};
    }
    if (n == 0) break;  // cut shorter meanwhile
    length += static_cast<std::size_t>(n);
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace shell
