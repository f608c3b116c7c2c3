#include "src/commands/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "shell/core/regular_file.h"
#include "shell/core/replace_file.h"
#include "shell/core/utf8.h"
#include "shell/scope/fs/path_resolution.h"
#include "src/commands/file_descriptor.h"

namespace commands {
namespace {

using shell::FileError;

// Where a command's path leads: the folder of the file it names, held open
// with no link on the way, and the file's name in it.
struct Location {
  FileDescriptor folder;
  std::string name;
};

std::string current_folder() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

// Whether `path` left the scope on its way to `resolved`: a name it goes by
// is admitted, the file it now leads to is not.
bool leaves_the_scope(const std::string& resolved, const std::vector<std::string>& way,
                      const ScopeCheck& admits) {
  return admits && !admits(resolved) && std::any_of(way.begin(), way.end(), admits);
}

// Where `path` leads, all links resolved, and the refusal when that leaves the scope.
std::variant<std::string, FileError> resolve_in_scope(const std::string& path,
                                                      const ScopeCheck& admits) {
  if (path.empty()) return FileError{ENOENT, {}};  // as open("") says, not the working folder
  std::vector<std::string> way;
  auto resolved = shell::scope::fs::resolve_path(
      path, path.starts_with('/') ? std::string() : current_folder(), nullptr, &way);
  if (!resolved) return FileError{ELOOP, {}};
  if (leaves_the_scope(*resolved, way, admits)) {
    return FileError{0, {}, "forbidden path: " + *resolved + " (reached through a symbolic link)"};
  }
  return std::move(*resolved);
}

std::variant<Location, FileError> locate(const std::string& path, const ScopeCheck& admits) {
  auto in_scope = resolve_in_scope(path, admits);
  if (auto* error = std::get_if<FileError>(&in_scope)) return std::move(*error);
  const std::string& resolved = std::get<std::string>(in_scope);
  const auto slash = resolved.rfind('/');
  std::string name = resolved.substr(slash + 1);
  if (name.empty()) return FileError{EISDIR, {}};
  auto folder = shell::open_folder_without_links(slash == 0 ? "/" : resolved.substr(0, slash));
  if (auto* error = std::get_if<FileError>(&folder)) return std::move(*error);
  return Location{std::move(std::get<FileDescriptor>(folder)), std::move(name)};
}

// `act` on where `path` leads, once more when a link took the place of a name
// on the way between the look-up and the open (ELOOP).
template <typename Act>
auto at_location(const std::string& path, const ScopeCheck& admits, Act act)
    -> decltype(act(std::declval<Location&>())) {
  for (int attempt = 0;; ++attempt) {
    auto located = locate(path, admits);
    auto result = std::holds_alternative<FileError>(located)
                      ? decltype(act(std::declval<Location&>()))(std::get<FileError>(located))
                      : act(std::get<Location>(located));
    const auto* error = std::get_if<FileError>(&result);
    if (attempt > 0 || !error || error->os_error != ELOOP) return result;
  }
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

using Written = std::variant<std::monostate, FileError>;

Written overwrite_in_place(const Location& at, std::string_view content) {
  auto opened = shell::open_regular_file_in(at.folder.get(), at.name, O_WRONLY);
  if (auto* error = std::get_if<FileError>(&opened)) return std::move(*error);
  auto& file = std::get<FileDescriptor>(opened);
  int error = overwrite(file.get(), content);
  if (file.close() != 0 && error == 0) error = errno;
  if (error != 0) return FileError{error, {}};
  return std::monostate{};
}

// The new file gets the old one's owner and group, then its mode (a change of
// owner clears the set-user-ID bits), each only where they differ: a file
// system such as FAT refuses every change but keeps what its new files get.
bool takes_owner_and_mode(shell::ReplacementFile& file, const struct stat& old) {
  struct stat made {};
  if (::fstat(file.fd(), &made) != 0) return false;
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      file.set_owner(old.st_uid, old.st_gid)) {
    return false;
  }
  if (::fstat(file.fd(), &made) != 0) return false;
  return (made.st_mode & 07777) == (old.st_mode & 07777) || !file.set_mode(old.st_mode & 07777);
}

// An attribute's value (or the list of names), as `get(buffer, size)` gives it in
// getxattr's way.
template <typename Get>
std::optional<std::string> attribute(Get get) {
  const ssize_t size = get(nullptr, 0);
  if (size < 0) return std::nullopt;
  std::string value(static_cast<std::size_t>(size), '\0');
  const ssize_t length = get(value.data(), value.size());
  if (length < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(length));
  return value;
}

// The old file's extended attributes (its access control list among them) on
// the new one. The old file is reached through its folder as held open.
bool takes_attributes(const Location& at, int to) {
  const std::string old = "/proc/self/fd/" + std::to_string(at.folder.get()) + "/" + at.name;
  const auto names = attribute(
      [&](char* buffer, std::size_t length) { return ::llistxattr(old.c_str(), buffer, length); });
  if (!names) return errno == ENOTSUP;  // a file system without them: none to keep
  for (std::size_t start = 0; start < names->size();) {
    const std::string name(names->c_str() + start);
    start += name.size() + 1;
    const auto value = attribute([&](char* buffer, std::size_t length) {
      return ::lgetxattr(old.c_str(), name.c_str(), buffer, length);
    });
    if (!value) return false;
    // One the new file has already (a security label from the folder) is not
    // set again: setting it may need a privilege that making it did not.
    const auto made = attribute([&](char* buffer, std::size_t length) {
      return ::fgetxattr(to, name.c_str(), buffer, length);
    });
    if (made == value) continue;
    if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  return true;
}

struct Replacement {
  Written result;
  // The folder takes no new file, or not one with the old one's owner, mode and attributes.
  bool in_place_instead = false;
};

// A new file with `content`, put in the place of the file `old` describes (or
// of none), once it is whole.
Replacement replace(const Location& at, std::string_view content, const struct stat* old) {
  const auto failed = [](std::error_code error) {
    return Replacement{FileError{error.value(), {}}};
  };
  auto made =
      shell::ReplacementFile::in_folder(FileDescriptor(::dup(at.folder.get())), at.name, 0666);
  if (auto* error = std::get_if<std::error_code>(&made)) {
    if (old &&
        (*error == std::errc::permission_denied || *error == std::errc::operation_not_permitted)) {
      return {std::monostate{}, true};
    }
    return failed(*error);
  }
  auto& file = std::get<shell::ReplacementFile>(made);
  if (old) {
    if (!takes_owner_and_mode(file, *old) || !takes_attributes(at, file.fd())) {
      return {std::monostate{}, true};
    }
  }
  if (auto error = file.append(content)) return failed(error);
  if (auto error = file.put_in_place()) return failed(error);
  return {std::monostate{}};
}

Written write_located(const Location& at, std::string_view content) {
  struct stat status {};
  if (::fstatat(at.folder.get(), at.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return FileError{errno, {}};
    return replace(at, content, nullptr).result;
  }
  // Another name of the file would keep the old text after a rename.
  if (S_ISREG(status.st_mode) && status.st_nlink == 1) {
    auto replaced = replace(at, content, &status);
    if (!replaced.in_place_instead) return std::move(replaced.result);
  }
  return overwrite_in_place(at, content);
}

}  // namespace

std::optional<std::string> scope_refusal(const std::string& path, const ScopeCheck& admits) {
  const auto in_scope = resolve_in_scope(path, admits);
  const auto* error = std::get_if<FileError>(&in_scope);
  if (!error || error->reason.empty()) return std::nullopt;
  return error->reason;
}

CommandResult read_file(const std::string& path, const ScopeCheck& admits) {
  const std::string lead = "Failed to read file: ";
  auto bytes =
      at_location(path, admits, [](const Location& at) -> std::variant<std::string, FileError> {
        auto opened = shell::open_regular_file_in(at.folder.get(), at.name, O_RDONLY);
        if (auto* error = std::get_if<FileError>(&opened)) return std::move(*error);
        return shell::read_to_end(std::get<FileDescriptor>(opened));
      });
  if (const auto* error = std::get_if<FileError>(&bytes)) {
    return shell::Unexpected{lead + error->text(os_error_text)};
  }
  auto& content = std::get<std::string>(bytes);
  if (!shell::is_valid_utf8(content))
    return shell::Unexpected{lead + "stream did not contain valid UTF-8"};
  return nlohmann::json(std::move(content));
}

CommandResult write_whole_file(const std::string& path, const std::string& content,
                               const ScopeCheck& admits) {
  const auto written =
      at_location(path, admits, [&](const Location& at) { return write_located(at, content); });
  if (const auto* error = std::get_if<FileError>(&written)) {
    return shell::Unexpected{"Failed to write file: " + error->text(os_error_text)};
  }
  return nlohmann::json(nullptr);
}

CommandResult write_file(const std::string& path, const std::string& content,
                         const ScopeCheck& admits) {
  CommandResult result = write_whole_file(path, content, admits);
  if (result) {
    std::printf("Wrote file to %s\n", path.c_str());
    std::fflush(stdout);
  }
  return result;
}

}  // namespace commands
