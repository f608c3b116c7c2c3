/*
 * Writes a replacement into the target's folder, which is held by an O_PATH descriptor, and moves
 * it over the target. in_folder first tries an unnamed O_TMPFILE file, and where that is refused
 * it creates the file under the hidden pending name, recording this in named_. put_in_place syncs
 * the data and then either links the file to the target's name or renames the pending name over
 * it. replace_file runs these steps for one string.
 */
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
  // A bare name lies in the working folder and "/x" lies in the root: "/etc/f" gives "/etc", and
  // "f" gives ".".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_in_folder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The one name a replacement of the entry `name` ever has beside it, hidden.
std::string pending_name(const std::string& name) {
  return "." + name + ".new";
}

// Creates `name` anew, taking the place of a file that a killed replacement left.
int create_named(int folder, const std::string& name, mode_t mode) {
  // The loop makes two tries: after the first EEXIST the leftover file is removed, and the second
  // open then succeeds or fails for good. Any other error returns at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
    unlinkat(folder, name.c_str(), 0);
  }
  return -1;
}

// The rename or link itself on the disk. The folder is held to look names up
// in only (O_PATH), which cannot be synced.
void sync_folder(int folder) {
  // The result of fsync is not checked here; put_in_place has already synced the file's own data.
  const FileDescriptor readable(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.valid()) fsync(readable.get());
}

std::optional<mode_t> existing_mode(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return status.st_mode & 07777;
}

}  // namespace

Expected<ReplacementFile> ReplacementFile::beside(std::string target, mode_t mode) {
  FileDescriptor folder(open(folder_of(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return Unexpected{last_error().message()};
  auto made = in_folder(std::move(folder), name_in_folder(target), mode);
  if (auto* error = std::get_if<std::error_code>(&made)) return Unexpected{error->message()};
  return std::move(std::get<ReplacementFile>(made));
}

std::variant<ReplacementFile, std::error_code> ReplacementFile::in_folder(FileDescriptor folder,
                                                                          std::string name,
                                                                          mode_t mode) {
  // The file is opened relative to the folder descriptor, so it lands in the folder that
  // descriptor holds even if the folder's path has changed.
  FileDescriptor fd(openat(folder.get(), ".", O_RDWR | O_TMPFILE | O_CLOEXEC, mode));
  if (fd.valid()) return ReplacementFile(std::move(folder), std::move(name), std::move(fd), false);
  // EISDIR or EOPNOTSUPP: this kernel or file system makes no unnamed files.
  if (errno == EISDIR || errno == EOPNOTSUPP) {
    fd = FileDescriptor(create_named(folder.get(), pending_name(name), mode));
    if (fd.valid()) {
      return ReplacementFile(std::move(folder), std::move(name), std::move(fd), true);
    }
  }
  return last_error();
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      fd_(std::move(other.fd_)),
      named_(std::exchange(other.named_, false)) {}

ReplacementFile::~ReplacementFile() {
  // Only a named file needs removing, because an unnamed one goes with its descriptor. A
  // moved-from object has named_ false, so its destructor removes nothing.
  if (named_) unlinkat(folder_.get(), pending_name(name_).c_str(), 0);
}

std::error_code ReplacementFile::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd_.get(), bytes.data(), bytes.size());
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
  return fchmod(fd_.get(), mode) == 0 ? std::error_code() : last_error();
}

std::error_code ReplacementFile::set_owner(uid_t owner, gid_t group) {
  return fchown(fd_.get(), owner, group) == 0 ? std::error_code() : last_error();
}

std::error_code ReplacementFile::give_name(const std::string& name) {
  // The file is linked through its /proc/self/fd entry, which AT_SYMLINK_FOLLOW resolves to the
  // open file itself.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  return linkat(AT_FDCWD, self.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0
             ? std::error_code()
             : last_error();
}

std::error_code ReplacementFile::put_in_place() {
  // The data reaches the disk before any name points at it, so a crash never shows a name with
  // half-written content.
  if (fsync(fd_.get()) != 0) return last_error();
  const std::string pending = pending_name(name_);
  if (!named_) {
    // Where no file has the name yet, the whole file takes it in one step.
    auto error = give_name(name_);
    if (!error) {
      sync_folder(folder_.get());
      return {};
    }
    // The name exists, so an old file is there; the replacement then goes through the pending name
    // and a rename, which swaps the files in one step.
    if (error != std::errc::file_exists) return error;
    error = give_name(pending);
    if (error == std::errc::file_exists) {
      unlinkat(folder_.get(), pending.c_str(),
               0);  // left by a replacement killed before its rename
      error = give_name(pending);
    }
    if (error) return error;
    // From here on the pending name is ours; if the rename fails, the destructor removes it.
    named_ = true;
  }
  if (renameat(folder_.get(), pending.c_str(), folder_.get(), name_.c_str()) != 0) {
    return last_error();
  }
  // The pending name has become the target's, so the destructor must not unlink it.
  named_ = false;
  sync_folder(folder_.get());
  return {};
}

std::optional<std::string> replace_file(const std::string& path, std::string_view content) {
  const auto mode = existing_mode(path);
  // 0666 applies only when no file exists yet. Otherwise set_mode copies the old permissions,
  // which the umask does not limit.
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
