#include "commands/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/core/utf8.h"

namespace commands {
namespace {

// The system's text for an error number: "No such file or directory (os error 2)".
std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that an error of the close itself is seen.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace

CommandResult read_file(const std::string& path) {
  const std::string lead = "Failed to read file: ";
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return Failure{lead + os_error_text(errno)};
  std::string content;
  // One allocation for the whole file; a file that grows meanwhile is still read to its end.
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && info.st_size > 0) {
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure{lead + os_error_text(errno)};
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  if (!shell::is_valid_utf8(content)) return Failure{lead + "stream did not contain valid UTF-8"};
  return Text{std::move(content)};
}

CommandResult write_file(const std::string& path, const std::string& content) {
  const std::string lead = "Failed to write file: ";
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return Failure{lead + os_error_text(errno)};
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(file.get(), content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure{lead + os_error_text(errno)};
    }
    written += static_cast<std::size_t>(n);
  }
  if (file.close() != 0) return Failure{lead + os_error_text(errno)};
  std::printf("Wrote file to %s\n", path.c_str());
  std::fflush(stdout);
  return Nothing{};
}

}  // namespace commands
