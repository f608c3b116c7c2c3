#include "shell/core/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace shell {
namespace {

std::string system_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<mode_t> existing_mode(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return status.st_mode & 07777;
}

// A new file beside `path` under a name nobody else uses; the kernel applies
// the umask to its 0666, as for any file the program creates.
int create_temporary(const std::string& path, std::string& temporary) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = path + ".";
    for (int i = 0; i < 6; ++i) temporary += kLetters[random() % (sizeof(kLetters) - 1)];
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The rename itself is only durable once the folder's entry is on the disk.
void sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::optional<std::string> replace_file(const std::string& path, std::string_view content) {
  std::string temporary;
  const int fd = create_temporary(path, temporary);
  if (fd < 0) return system_error("cannot create a temporary file beside " + path);
  std::optional<std::string> error;
  const auto mode = existing_mode(path);
  if (mode && fchmod(fd, *mode) != 0) {
    error = system_error("cannot set the permissions of " + temporary);
  } else if (!write_all(fd, content) || fsync(fd) != 0) {
    error = system_error("cannot write " + temporary);
  }
  if (close(fd) != 0 && !error) error = system_error("cannot write " + temporary);
  if (!error && rename(temporary.c_str(), path.c_str()) != 0) {
    error = system_error("cannot replace " + path);
  }
  if (error) {
    unlink(temporary.c_str());
    return error;
  }
  sync_folder(folder_of(path));
  return std::nullopt;
}

}  // namespace shell
