#include "shell/core/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace shell {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The one name a replacement of `target` ever has beside it, hidden.
std::string pending_name(const std::string& target) {
  const auto slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder_of(target) + "/." + name + ".new";
}

// Creates `name` anew, taking the place of a file that a killed replacement left.
int create_named(const std::string& name, mode_t mode) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
    unlink(name.c_str());
  }
  return -1;
}

std::optional<mode_t> existing_mode(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return status.st_mode & 07777;
}

}  // namespace

Expected<ReplacementFile> ReplacementFile::beside(std::string target, mode_t mode) {
  int fd = open(folder_of(target).c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, mode);
  if (fd >= 0) return ReplacementFile(std::move(target), fd, /*named=*/false);
  // EISDIR or EOPNOTSUPP: this kernel or file system makes no unnamed files.
  if (errno == EISDIR || errno == EOPNOTSUPP) {
    fd = create_named(pending_name(target), mode);
    if (fd >= 0) return ReplacementFile(std::move(target), fd, /*named=*/true);
  }
  return Unexpected{last_error().message()};
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      fd_(std::exchange(other.fd_, -1)),
      named_(std::exchange(other.named_, false)) {}

ReplacementFile::~ReplacementFile() {
  if (named_) unlink(pending_name(target_).c_str());
  if (fd_ >= 0) close(fd_);
}

std::error_code ReplacementFile::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code ReplacementFile::append(std::string_view text) {
  return append({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::error_code ReplacementFile::set_mode(mode_t mode) {
  return fchmod(fd_, mode) == 0 ? std::error_code() : last_error();
}

std::error_code ReplacementFile::give_name() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  const std::string name = pending_name(target_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      named_ = true;
      return {};
    }
    if (errno != EEXIST) break;
    unlink(name.c_str());  // left by a replacement killed before its rename
  }
  return last_error();
}

std::error_code ReplacementFile::put_in_place() {
  if (fsync(fd_) != 0) return last_error();
  if (!named_) {
    if (auto error = give_name()) return error;
  }
  if (rename(pending_name(target_).c_str(), target_.c_str()) != 0) return last_error();
  named_ = false;
  const int folder = open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return {};
}

std::optional<std::string> replace_file(const std::string& path, std::string_view content) {
  const auto mode = existing_mode(path);
  auto file = ReplacementFile::beside(path, 0666);
  if (!file) return "cannot create a new file beside " + path + ": " + file.error();
  if (mode) {
    if (auto error = file.value().set_mode(*mode)) {
      return "cannot give the new " + path + " the permissions of the old: " + error.message();
    }
  }
  if (auto error = file.value().append(content)) {
    return "cannot write the new " + path + ": " + error.message();
  }
  if (auto error = file.value().put_in_place()) {
    return "cannot replace " + path + ": " + error.message();
  }
  return std::nullopt;
}

}  // namespace shell
