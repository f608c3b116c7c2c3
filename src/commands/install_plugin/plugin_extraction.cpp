#include "src/commands/install_plugin/plugin_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "src/commands/file_descriptor.h"
#include "src/commands/install_plugin/archive_links.h"

namespace commands::plugin {
namespace {

using Components = std::vector<std::string>;
using shell::Expected;
using shell::Unexpected;

std::string joined(const Components& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) path += '/';
    path += parts[i];
  }
  return path;
}

Unexpected failure(const std::string& path, const std::string& what) {
  return Unexpected{path + ": " + what};
}

Unexpected os_failure(const std::string& path, int error) {
  return failure(path, os_error_text(error));
}

// The path a descriptor stands for, as the kernel resolved it.
std::string resolved_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n <= 0) return {};
  target.resize(static_cast<std::size_t>(n));
  return target;
}

std::timespec times_or_now(const ArchiveEntry& entry) {
  return entry.has_mtime ? entry.mtime : std::timespec{0, UTIME_NOW};
}

// At most this many folders below the root stay open; any other is opened
// again, part by part from the nearest open one, when an entry needs it. An
// archive of many folders would otherwise run out of descriptors.
constexpr std::size_t kMaxOpenFolders = 64;

using SharedDescriptor = std::shared_ptr<const FileDescriptor>;

// An open folder, and where it is below the root with every link on the way
// followed: where what is written through it lands.
struct Place {
  SharedDescriptor fd;
  std::string landed;
};

std::string landed_inside(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The folder "plugins", open, with some of the folders below it that entries
// have passed through. Every name is looked up relative to an open folder, so a
// symbolic link is followed only where it is checked.
class PluginsFolder {
 public:
  static Expected<PluginsFolder> open(const std::string& path) {
    FileDescriptor root(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return os_failure(path, errno);
    std::string resolved = resolved_path(root.get());
    if (resolved.empty()) return failure(path, "cannot tell where the folder is");
    return PluginsFolder(std::make_shared<const FileDescriptor>(std::move(root)),
                         std::move(resolved));
  }

  // Where the entry landed below the root.
  Expected<std::string> write(const ArchiveEntry& entry, const Components& parts,
                              ArchiveReader& reader) {
    if (entry.kind == ArchiveEntry::Kind::folder) {
      auto made = folder(parts, parts.size());
      if (!made) return Unexpected{made.error()};
      return made->landed;
    }
    auto parent = folder(parts, parts.size() - 1);
    if (!parent) return Unexpected{parent.error()};
    const std::string& name = parts.back();
    if (auto written = write_in(*parent->fd, entry, name, joined(parts, parts.size()), reader);
        !written) {
      return Unexpected{written.error()};
    }
    return landed_inside(parent->landed, name);
  }

  // A folder entry's mode and time, once everything inside it has been written.
  Expected<Done> finish_folder(const ArchiveEntry& entry, const Components& parts) {
    auto place = folder(parts, parts.size());
    if (!place) return Unexpected{place.error()};
    const int fd = place->fd->get();
    const std::timespec times[2] = {{0, UTIME_OMIT}, times_or_now(entry)};
    if (::fchmod(fd, entry.mode & 0777) != 0 || ::futimens(fd, times) != 0) {
      return os_failure(joined(parts, parts.size()), errno);
    }
    return Done{};
  }

  // Puts what stands at `parts` below `source` in the same place below this
  // folder, in the place of a file or link there. The folders on the way are
  // made as needed.
  Expected<Done> move_from(PluginsFolder& source, const Components& parts) {
    const std::string path = joined(parts, parts.size());
    auto from = source.folder(parts, parts.size() - 1);
    if (!from) return Unexpected{from.error()};
    auto to = folder(parts, parts.size() - 1);
    if (!to) return Unexpected{to.error()};
    const char* name = parts.back().c_str();
    if (::renameat(from->fd->get(), name, to->fd->get(), name) != 0) {
      // Gone: an entry written twice at one place, moved the first time.
      if (errno == ENOENT) return Done{};
      if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) {
        return failure(path, "a folder is in the way");
      }
      return os_failure(path, errno);
    }
    forget(path);
    return Done{};
  }

  // The folder made of the first `count` parts, created as needed.
  Expected<Place> folder(const Components& parts, std::size_t count) {
    std::vector<std::size_t> ends{0};  // the length of the path of each count of parts
    for (std::size_t i = 0; i < count; ++i) {
      ends.push_back(ends.back() + (i ? 1 : 0) + parts[i].size());
    }
    const std::string path = joined(parts, count);
    std::size_t open = count;
    Place place{root_, {}};
    for (; open > 0; --open) {
      const auto it = opened_.find(std::string_view(path).substr(0, ends[open]));
      if (it == opened_.end()) continue;
      it->second.used = ++uses_;
      place = it->second.place;
      break;
    }
    for (; open < count; ++open) {
      const std::string child_path = path.substr(0, ends[open + 1]);
      auto child = open_child_folder(place, parts[open], child_path);
      if (!child) return Unexpected{child.error()};
      place = std::move(child).value();
      remember(child_path, place);
    }
    return place;
  }

 private:
  struct OpenFolder {
    Place place;
    std::uint64_t used = 0;
  };

  PluginsFolder(SharedDescriptor root, std::string resolved)
      : root_(std::move(root)), root_path_(std::move(resolved)) {}

  // Where the folder open at `fd` is below the root, or nothing when it is
  // not below it.
  std::optional<std::string> landed_below_root(int fd) const {
    const std::string path = resolved_path(fd);
    if (path == root_path_) return std::string();
    const std::size_t start = root_path_ == "/" ? 1 : root_path_.size() + 1;
    if (path.size() <= start || !path.starts_with(root_path_) || path[start - 1] != '/') {
      return std::nullopt;
    }
    return path.substr(start);
  }

  void remember(const std::string& path, const Place& place) {
    if (opened_.size() >= kMaxOpenFolders) {
      opened_.erase(std::min_element(
          opened_.begin(), opened_.end(),
          [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
    }
    opened_.insert_or_assign(path, OpenFolder{place, ++uses_});
  }

  Expected<Place> open_child_folder(const Place& parent, const std::string& name,
                                    const std::string& path) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const int parent_fd = parent.fd->get();
    FileDescriptor fd(::openat(parent_fd, name.c_str(), kFlags | O_NOFOLLOW));
    if (!fd.valid() && errno == ENOENT) {
      if (::mkdirat(parent_fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
        return os_failure(path, errno);
      }
      fd = FileDescriptor(::openat(parent_fd, name.c_str(), kFlags | O_NOFOLLOW));
    }
    if (fd.valid()) {
      return Place{std::make_shared<const FileDescriptor>(std::move(fd)),
                   landed_inside(parent.landed, name)};
    }
    const int error = errno;
    struct stat info {};
    if (::fstatat(parent_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode)) {
      return os_failure(path, error);
    }
    FileDescriptor target(::openat(parent_fd, name.c_str(), kFlags));
    if (!target.valid()) return failure(path, "a link to no folder");
    auto landed = landed_below_root(target.get());
    if (!landed) return failure(path, "a link that leads outside the plugins folder");
    return Place{std::make_shared<const FileDescriptor>(std::move(target)), std::move(*landed)};
  }

  Expected<Done> write_in(const FileDescriptor& parent, const ArchiveEntry& entry,
                          const std::string& name, const std::string& path, ArchiveReader& reader) {
    switch (entry.kind) {
      case ArchiveEntry::Kind::file:
        return write_file(entry, parent.get(), name, path, reader);
      case ArchiveEntry::Kind::symlink:
        return write_symlink(entry, parent.get(), name, path);
      case ArchiveEntry::Kind::hard_link:
        return write_hard_link(entry, parent.get(), name, path);
      case ArchiveEntry::Kind::folder:
        break;
    }
    return Done{};
  }

  // A file or link where a new entry goes: removed, unless it is a folder.
  Expected<Done> clear(int parent, const std::string& name, const std::string& path) {
    if (::unlinkat(parent, name.c_str(), 0) == 0) {
      forget(path);
      return Done{};
    }
    if (errno == ENOENT) return Done{};
    if (errno == EISDIR) return failure(path, "a folder is in the way");
    return os_failure(path, errno);
  }

  // Drops the folders opened at or through `path`: what stood there is gone.
  void forget(const std::string& path) {
    for (auto it = opened_.lower_bound(path); it != opened_.end() && it->first.starts_with(path);) {
      const bool below = it->first.size() == path.size() || it->first[path.size()] == '/';
      it = below ? opened_.erase(it) : std::next(it);
    }
  }

  Expected<Done> write_file(const ArchiveEntry& entry, int parent, const std::string& name,
                            const std::string& path, ArchiveReader& reader) {
    constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // Mostly nothing stands there yet: what does is removed only then.
    FileDescriptor file(::openat(parent, name.c_str(), kCreate, 0600));
    if (!file.valid() && errno == EEXIST) {
      if (auto cleared = clear(parent, name, path); !cleared) return cleared;
      file = FileDescriptor(::openat(parent, name.c_str(), kCreate, 0600));
    }
    if (!file.valid()) return os_failure(path, errno);
    int write_error = 0;
    std::size_t end = 0;
    const auto damaged = reader.read_content([&](std::string_view block, std::size_t offset) {
      end = std::max(end, offset + block.size());
      while (!block.empty()) {
        const ssize_t n =
            ::pwrite(file.get(), block.data(), block.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          write_error = errno;
          return false;
        }
        block.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::size_t>(n);
      }
      return true;
    });
    if (write_error) return os_failure(path, write_error);
    if (damaged) return failure(path, *damaged);
    // A sparse file may end in a hole.
    if (entry.size && *entry.size > end &&
        ::ftruncate(file.get(), static_cast<off_t>(*entry.size)) != 0) {
      return os_failure(path, errno);
    }
    const std::timespec times[2] = {{0, UTIME_OMIT}, times_or_now(entry)};
    // fchmod applies no file-creation mask; set-ID and sticky bits are dropped.
    if (::fchmod(file.get(), entry.mode & 0777) != 0 || ::futimens(file.get(), times) != 0 ||
        file.close() != 0) {
      return os_failure(path, errno);
    }
    return Done{};
  }

  Expected<Done> write_symlink(const ArchiveEntry& entry, int parent, const std::string& name,
                               const std::string& path) {
    if (auto cleared = clear(parent, name, path); !cleared) return cleared;
    if (::symlinkat(entry.link_target.c_str(), parent, name.c_str()) != 0) {
      return os_failure(path, errno);
    }
    const std::timespec times[2] = {{0, UTIME_OMIT}, times_or_now(entry)};
    if (::utimensat(parent, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      return os_failure(path, errno);
    }
    return Done{};
  }

  Expected<Done> write_hard_link(const ArchiveEntry& entry, int parent, const std::string& name,
                                 const std::string& path) {
    const auto target = entry_path_parts(entry.link_target);
    if (!target || target->empty()) {
      return failure(path, "a hard link to " + entry.link_target + ", outside the plugins folder");
    }
    auto target_parent = folder(*target, target->size() - 1);
    if (!target_parent) return Unexpected{target_parent.error()};
    if (auto cleared = clear(parent, name, path); !cleared) return cleared;
    // Without AT_SYMLINK_FOLLOW a link at the target is linked itself, never what it points to.
    if (::linkat(target_parent->fd->get(), target->back().c_str(), parent, name.c_str(), 0) != 0) {
      return failure(path, "a hard link to " + entry.link_target + ": " + os_error_text(errno));
    }
    return Done{};
  }

  SharedDescriptor root_;
  std::string root_path_;
  std::map<std::string, OpenFolder, std::less<>> opened_;
  std::uint64_t uses_ = 0;
};

Components landed_parts(std::string_view path) {
  Components parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    parts.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

struct FolderToFinish {
  std::string path;
  Components parts;
  const ArchiveEntry* entry;
};

// Folder entries get their modes and times deepest first, so that nothing
// written inside a folder changes its time again.
Expected<Done> finish_folders(PluginsFolder& folder, std::vector<FolderToFinish>& folders) {
  std::sort(folders.begin(), folders.end(),
            [](const FolderToFinish& a, const FolderToFinish& b) { return a.path > b.path; });
  for (const FolderToFinish& f : folders) {
    if (auto done = folder.finish_folder(*f.entry, f.parts); !done) return done;
  }
  return Done{};
}

}  // namespace

Expected<WrittenTree> extract_plugin_archive(const CheckedArchive& archive,
                                             const std::string& plugins_folder) {
  auto opened_archive = ArchiveReader::open(archive.tar());
  if (!opened_archive) return Unexpected{opened_archive.error()};
  auto opened = PluginsFolder::open(plugins_folder);
  if (!opened) return Unexpected{opened.error()};
  PluginsFolder& plugins = opened.value();
  ArchiveReader& reader = opened_archive.value();

  WrittenTree tree;
  std::vector<FolderToFinish> folders;
  while (true) {
    auto next = reader.next();
    if (!next) return Unexpected{next.error()};
    if (!*next) break;
    ArchiveEntry& entry = next.value().value();
    auto parts = entry_path_parts(entry.path);
    // ".." anywhere, or the plugins folder itself: not the archive's to write.
    if (!parts || parts->empty()) continue;
    // A folder is made at once, so that links and entries may lead into it;
    // its mode and time come at the end.
    auto landed = plugins.write(entry, *parts, reader);
    if (!landed) return Unexpected{landed.error()};
    const bool is_folder = entry.kind == ArchiveEntry::Kind::folder;
    tree.landed.push_back({std::move(landed).value(), is_folder, {}});
    if (is_folder) tree.landed.back().folder_entry = std::move(entry);
  }
  for (const LandedEntry& landed : tree.landed) {
    if (!landed.is_folder) continue;
    auto parts = entry_path_parts(landed.folder_entry.path);
    folders.push_back({joined(*parts, parts->size()), std::move(*parts), &landed.folder_entry});
  }
  if (auto done = finish_folders(plugins, folders); !done) return Unexpected{done.error()};
  return tree;
}

Expected<Done> move_landed_entries(const WrittenTree& tree, const std::string& from,
                                   const std::string& to,
                                   const std::function<bool(std::string_view)>& stays) {
  auto source = PluginsFolder::open(from);
  if (!source) return Unexpected{source.error()};
  auto opened_target = PluginsFolder::open(to);
  if (!opened_target) return Unexpected{opened_target.error()};
  PluginsFolder& target = opened_target.value();
  std::vector<FolderToFinish> folders;
  for (const LandedEntry& landed : tree.landed) {
    Components parts = landed_parts(landed.path);
    if (parts.empty() || stays(parts.front())) continue;
    if (!landed.is_folder) {
      if (auto moved = target.move_from(source.value(), parts); !moved) return moved;
      continue;
    }
    if (auto made = target.folder(parts, parts.size()); !made) return Unexpected{made.error()};
    folders.push_back({landed.path, std::move(parts), &landed.folder_entry});
  }
  return finish_folders(target, folders);
}

}  // namespace commands::plugin
