#include "commands/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "commands/file_descriptor.h"
#include "shell/core/utf8.h"

namespace commands {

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

CommandResult write_whole_file(const std::string& path, const std::string& content) {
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
  return Nothing{};
}

CommandResult write_file(const std::string& path, const std::string& content) {
  CommandResult result = write_whole_file(path, content);
  if (std::holds_alternative<Nothing>(result)) {
    std::printf("Wrote file to %s\n", path.c_str());
    std::fflush(stdout);
  }
  return result;
}

}  // namespace commands
