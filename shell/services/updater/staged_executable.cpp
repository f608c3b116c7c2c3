#include "shell/services/updater/staged_executable.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace shell::update {
namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside the target, hidden and unlikely to be taken.
std::string temporary_name(const std::string& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const std::size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder_of(target) + "/." + base + ".update-" + std::to_string(random() % 1000000000);
}

std::string system_error() {
  return std::strerror(errno);
}

}  // namespace

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedBytes::~MappedBytes() {
  if (data_) munmap(const_cast<void*>(data_), size_);
}

Expected<StagedExecutable> StagedExecutable::beside(std::string target) {
  if (target.empty()) return Unexpected{"the program's executable file is not known"};
  const std::string folder = folder_of(target);
  int fd = open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0700);
  if (fd >= 0) return StagedExecutable(std::move(target), fd, "");
  // EISDIR or EOPNOTSUPP: this file system makes no unnamed files.
  if (errno != EISDIR && errno != EOPNOTSUPP) {
    return Unexpected{"cannot write the update beside " + target + ": " + system_error()};
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporary_name(target);
    fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd >= 0) return StagedExecutable(std::move(target), fd, std::move(name));
    if (errno != EEXIST) break;
  }
  return Unexpected{"cannot write the update beside " + target + ": " + system_error()};
}

StagedExecutable::StagedExecutable(StagedExecutable&& other) noexcept
    : target_(std::move(other.target_)),
      fd_(std::exchange(other.fd_, -1)),
      named_path_(std::move(other.named_path_)),
      size_(other.size_) {
  other.named_path_.clear();
}

StagedExecutable::~StagedExecutable() {
  if (!named_path_.empty()) unlink(named_path_.c_str());
  if (fd_ >= 0) close(fd_);
}

std::string StagedExecutable::error(const std::string& doing) const {
  return "could not " + doing + " the update beside " + target_ + ": " + system_error();
}

std::optional<std::string> StagedExecutable::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return error("write");
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    size_ += static_cast<std::uint64_t>(written);
  }
  return std::nullopt;
}

Expected<MappedBytes> StagedExecutable::contents() const {
  if (size_ == 0) return Unexpected{"the update package is empty"};
  void* data = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
  if (data == MAP_FAILED) return Unexpected{error("read back")};
  return MappedBytes(data, size_);
}

Expected<std::string> StagedExecutable::link_beside_target() const {
  if (!named_path_.empty()) return named_path_;
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporary_name(target_);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
    if (errno != EEXIST) break;
  }
  return Unexpected{error("name")};
}

std::optional<std::string> StagedExecutable::install() {
  if (fsync(fd_) != 0) return error("flush");
  if (fchmod(fd_, 0755) != 0) return error("make executable");
  auto name = link_beside_target();
  if (!name) return name.error();
  named_path_ = *name;  // removed again if the rename fails
  if (rename(named_path_.c_str(), target_.c_str()) != 0) return error("put in place");
  named_path_.clear();

  // The rename itself reaches the disk with the folder.
  const int folder = open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return std::nullopt;
}

}  // namespace shell::update
