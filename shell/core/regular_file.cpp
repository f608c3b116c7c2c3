#include "shell/core/regular_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

namespace shell {
namespace {

constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr std::size_t kReadStep = 64 * 1024;

std::optional<std::string> special_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return std::nullopt;
}

// What the open gave, kept only when it is a regular file, then made blocking.
std::variant<FileDescriptor, FileError> regular_or_error(FileDescriptor file) {
  if (!file.valid()) return FileError{errno, {}};
  struct stat status {};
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

FileError too_large() {
  return FileError{0, {}, "file larger than 256 MiB, the most that is read"};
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
  return regular_or_error(FileDescriptor(::open(path.c_str(), flags | kOpenFlags, mode)));
}

std::variant<FileDescriptor, FileError> open_regular_file_in(int folder, const std::string& name,
                                                             int flags, mode_t mode) {
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(status.st_mode)) return FileError{ELOOP, {}};
    if (auto kind = special_kind(status.st_mode)) return FileError{0, std::move(*kind)};
  }
  return regular_or_error(
      FileDescriptor(::openat(folder, name.c_str(), flags | O_NOFOLLOW | kOpenFlags, mode)));
}

std::variant<FileDescriptor, FileError> open_folder_without_links(const std::string& path) {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  open_how how{};
  how.flags = kFlags;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0) return FileDescriptor(static_cast<int>(fd));
  if (errno != ENOSYS && errno != EPERM) return FileError{errno, {}};
  // Kernels before 5.6 (or a filter that denies the call) have no openat2: then
  // each component is checked by the open itself, walking down from the root.
  FileDescriptor folder(::open("/", kFlags));
  std::size_t start = 1;
  while (folder.valid() && start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    folder = FileDescriptor(::openat(folder.get(), component.c_str(), kFlags | O_NOFOLLOW));
  }
  if (!folder.valid()) return FileError{errno, {}};  // a link on the way: ENOTDIR
  return folder;
}

std::variant<std::string, FileError> read_to_end(const FileDescriptor& file) {
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return FileError{errno, {}};
  if (static_cast<std::uintmax_t>(status.st_size) > kMaxReadBytes) return too_large();
  // One byte beyond the size the system gives, so that a file that did not
  // grow is read whole in one go and its end seen at once.
  std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t length = 0;
  while (true) {
    if (length == bytes.size()) {
      if (length > kMaxReadBytes) return too_large();
      bytes.resize(std::min(std::max(bytes.size() * 2, kReadStep), kMaxReadBytes + 1));
    }
    const ssize_t n = ::read(file.get(), bytes.data() + length, bytes.size() - length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileError{errno, {}};
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  if (length > kMaxReadBytes) return too_large();
  bytes.resize(length);
  return bytes;
}

std::variant<std::string, FileError> read_regular_file(const std::string& path) {
  auto opened = open_regular_file(path, O_RDONLY);
  if (auto* error = std::get_if<FileError>(&opened)) return std::move(*error);
  return read_to_end(std::get<FileDescriptor>(opened));
}

}  // namespace shell
