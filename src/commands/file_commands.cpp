#include "src/commands/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "shell/core/regular_file.h"
#include "shell/core/utf8.h"
#include "src/commands/file_descriptor.h"

namespace commands {
namespace {

// The file to be written, opened as a regular file, and whether this write made it.
struct Target {
  FileDescriptor file;
  bool created = false;
};

std::variant<Target, shell::FileError> open_target(const std::string& path) {
  auto existing = shell::open_regular_file(path, O_WRONLY);
  if (auto* file = std::get_if<FileDescriptor>(&existing)) return Target{std::move(*file), false};
  if (std::get<shell::FileError>(existing).os_error != ENOENT) {
    return std::get<shell::FileError>(existing);
  }
  auto made = shell::open_regular_file(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (auto* file = std::get_if<FileDescriptor>(&made)) return Target{std::move(*file), true};
  // A link to a file not yet there, or a file made by another at the same moment.
  auto either = shell::open_regular_file(path, O_WRONLY | O_CREAT, 0666);
  if (auto* file = std::get_if<FileDescriptor>(&either)) return Target{std::move(*file), false};
  return std::get<shell::FileError>(either);
}

// 0, or the error number.
int write_at(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return 0;
}

// Makes room for `length` bytes before the file's old bytes are touched: the
// blocks are reserved, and the part beyond the old end is written first. Where
// the file system cannot reserve (EOPNOTSUPP), that first write is the
// reservation. 0, or the error number; the file then holds its old bytes.
int make_room(int fd, std::string_view content, off_t old_length) {
  const auto length = static_cast<off_t>(content.size());
  int error = 0;
  if (length > 0) {
    while (::fallocate(fd, 0, 0, length) != 0) {
      if (errno == EINTR) continue;
      if (errno != EOPNOTSUPP) error = errno;
      break;
    }
  }
  if (error == 0 && length > old_length) {
    error = write_at(fd, content.substr(static_cast<std::size_t>(old_length)), old_length);
  }
  if (error != 0) {
    // A reservation that failed halfway may have grown the file: the old end comes back.
    [[maybe_unused]] const int restored = ::ftruncate(fd, old_length);
  }
  return error;
}

// Overwrites in place, so that a watch on the file and links to it stay: the
// room is made first, then the old bytes are overwritten, then the length is
// set. A full disk is found while the old bytes are still whole.
int overwrite(int fd, std::string_view content) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  if (const int error = make_room(fd, content, status.st_size)) return error;
  const auto kept = std::min(content.size(), static_cast<std::size_t>(status.st_size));
  if (const int error = write_at(fd, content.substr(0, kept), 0)) return error;
  if (::ftruncate(fd, static_cast<off_t>(content.size())) != 0) return errno;
  return 0;
}

}  // namespace

CommandResult read_file(const std::string& path) {
  const std::string lead = "Failed to read file: ";
  auto bytes = shell::read_regular_file(path);
  if (const auto* error = std::get_if<shell::FileError>(&bytes)) {
    return shell::Unexpected{lead + error->text(os_error_text)};
  }
  auto& content = std::get<std::string>(bytes);
  if (!shell::is_valid_utf8(content))
    return shell::Unexpected{lead + "stream did not contain valid UTF-8"};
  return nlohmann::json(std::move(content));
}

CommandResult write_whole_file(const std::string& path, const std::string& content) {
  const std::string lead = "Failed to write file: ";
  auto opened = open_target(path);
  if (const auto* error = std::get_if<shell::FileError>(&opened)) {
    return shell::Unexpected{lead + error->text(os_error_text)};
  }
  Target& target = std::get<Target>(opened);
  int error = overwrite(target.file.get(), content);
  if (target.file.close() != 0 && error == 0) error = errno;
  if (error == 0) return nlohmann::json(nullptr);
  // A file that this write made and could not fill goes again: an empty or
  // cut-off copy would pass for a good one.
  if (target.created) ::unlink(path.c_str());
  return shell::Unexpected{lead + os_error_text(error)};
}

CommandResult write_file(const std::string& path, const std::string& content) {
  CommandResult result = write_whole_file(path, content);
  if (result) {
    std::printf("Wrote file to %s\n", path.c_str());
    std::fflush(stdout);
  }
  return result;
}

}  // namespace commands
