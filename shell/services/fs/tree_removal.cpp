#include "shell/services/fs/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "shell/core/handle.h"

namespace shell::fs {
namespace {

// O_NOFOLLOW: a folder swapped for a link after it was looked at is not entered.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

enum class Pass { check, remove };

std::string failure(const std::string& location, int error) {
  return "failed to remove " + location + ": " + std::strerror(error);
}

// A folder of the walk, open while its entries are visited: each entry is reached
// through it, never through a path that a link put on the way could redirect.
struct OpenFolder {
  Owned<DIR, closedir> stream{};
  std::string location{};
  std::string name{};                  // in its parent; empty for the folder removed
  std::vector<std::string> entries{};  // as they were when it was opened
  std::size_t next = 0;

  int fd() const { return dirfd(stream.get()); }
};

// Opens `name` of the folder `parent` (AT_FDCWD and an absolute path for the top)
// and reads its entries; an errno value when that fails.
std::optional<int> open_folder(int parent, const std::string& name, OpenFolder& folder) {
  const int fd = openat(parent, name.c_str(), kFolderFlags);
  if (fd < 0) return errno;
  DIR* stream = fdopendir(fd);
  if (!stream) {
    const int error = errno;
    close(fd);
    return error;
  }
  folder.stream = Owned<DIR, closedir>::adopt(stream);
  while (true) {
    errno = 0;
    const dirent* entry = readdir(stream);
    if (!entry) break;
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") folder.entries.emplace_back(entry_name);
  }
  if (errno != 0) return errno;
  return std::nullopt;
}

std::string entry_location(const std::string& folder, const std::string& name) {
  return (folder == "/" ? std::string() : folder) + "/" + name;
}

// Visits the tree below `top` depth first with a stack of its own, asking `check`
// about every entry. Removing, each entry goes once it is checked, each folder once
// it is empty, and `top` itself last.
std::optional<std::string> walk(const std::string& top, Pass pass, const EntryCheck& check) {
  std::vector<OpenFolder> open;
  {
    OpenFolder folder{.location = top};
    if (auto error = open_folder(AT_FDCWD, top, folder)) return failure(top, *error);
    open.push_back(std::move(folder));
  }
  while (!open.empty()) {
    OpenFolder& folder = open.back();
    if (folder.next == folder.entries.size()) {
      const OpenFolder done = std::move(folder);
      open.pop_back();
      if (pass == Pass::remove) {
        const int parent = open.empty() ? AT_FDCWD : open.back().fd();
        const std::string& name = open.empty() ? top : done.name;
        if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return failure(done.location, errno);
      }
      continue;
    }
    const std::string name = folder.entries[folder.next++];
    std::string location = entry_location(folder.location, name);
    if (auto refusal = check(location)) return "cannot remove " + top + ": " + *refusal;

    struct stat status {};
    if (fstatat(folder.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since its folder was read
      return failure(location, errno);
    }
    if (!S_ISDIR(status.st_mode)) {
      if (pass == Pass::remove && unlinkat(folder.fd(), name.c_str(), 0) != 0 && errno != ENOENT) {
        return failure(location, errno);
      }
      continue;
    }
    if (open.size() >= kMaxRemovalDepth) {
      return "cannot remove " + top + ": its folders are nested more than " +
             std::to_string(kMaxRemovalDepth) + " deep";
    }
    OpenFolder child{.location = std::move(location), .name = name};
    if (auto error = open_folder(folder.fd(), name, child)) {
      if (*error == ENOENT) continue;
      return failure(child.location, *error);
    }
    open.push_back(std::move(child));  // `folder` is not used past this point
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> remove_tree(const std::string& folder, const EntryCheck& check) {
  if (auto refusal = walk(folder, Pass::check, check)) return refusal;
  return walk(folder, Pass::remove, check);
}

}  // namespace shell::fs
