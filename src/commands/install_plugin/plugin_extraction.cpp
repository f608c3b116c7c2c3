#include "src/commands/install_plugin/plugin_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "src/commands/file_descriptor.h"

namespace commands::plugin {
namespace {

using Components = std::vector<std::string>;
using shell::Expected;
using shell::Unexpected;

struct Done {};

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

// The folder "plugins", open, with the folders below it that entries have
// passed through. Every name is looked up relative to an open folder, so a
// symbolic link is followed only where it is checked.
class PluginsFolder {
 public:
  static Expected<PluginsFolder> open(const std::string& path) {
    FileDescriptor root(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) return os_failure(path, errno);
    std::string resolved = resolved_path(root.get());
    if (resolved.empty()) return failure(path, "cannot tell where the folder is");
    return PluginsFolder(std::move(root), std::move(resolved));
  }

  Expected<Done> write(const ArchiveEntry& entry, const Components& parts, ArchiveReader& reader) {
    const std::string path = joined(parts, parts.size());
    auto parent = folder(parts, parts.size() - 1);
    if (!parent) return Unexpected{parent.error()};
    const std::string& name = parts.back();
    switch (entry.kind) {
      case ArchiveEntry::Kind::file:
        return write_file(entry, *parent, name, path, reader);
      case ArchiveEntry::Kind::symlink:
        return write_symlink(entry, *parent, name, path);
      case ArchiveEntry::Kind::hard_link:
        return write_hard_link(entry, *parent, name, path);
      case ArchiveEntry::Kind::folder:
        break;
    }
    auto folder_fd = folder(parts, parts.size());
    if (!folder_fd) return Unexpected{folder_fd.error()};
    return Done{};
  }

  // A folder entry's mode and time, once everything inside it has been written.
  Expected<Done> finish_folder(const ArchiveEntry& entry, const Components& parts) {
    auto fd = folder(parts, parts.size());
    if (!fd) return Unexpected{fd.error()};
    const std::timespec times[2] = {{0, UTIME_OMIT}, times_or_now(entry)};
    if (::fchmod(*fd, entry.mode & 0777) != 0 || ::futimens(*fd, times) != 0) {
      return os_failure(joined(parts, parts.size()), errno);
    }
    return Done{};
  }

 private:
  PluginsFolder(FileDescriptor root, std::string resolved)
      : root_(std::move(root)), root_path_(std::move(resolved)) {}

  bool is_inside(int fd) const {
    const std::string path = resolved_path(fd);
    return path == root_path_ || (path.size() > root_path_.size() && path.starts_with(root_path_) &&
                                  (root_path_ == "/" || path[root_path_.size()] == '/'));
  }

  // The folder made of the first `count` parts, created as needed.
  Expected<int> folder(const Components& parts, std::size_t count) {
    if (count == 0) return root_.get();
    const std::string path = joined(parts, count);
    if (const auto it = opened_.find(path); it != opened_.end()) return it->second.get();
    auto parent = folder(parts, count - 1);
    if (!parent) return parent;
    auto child = open_child_folder(*parent, parts[count - 1], path);
    if (!child) return Unexpected{child.error()};
    const int fd = child->get();
    opened_.emplace(path, std::move(child).value());
    return fd;
  }

  Expected<FileDescriptor> open_child_folder(int parent, const std::string& name,
                                             const std::string& path) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    FileDescriptor fd(::openat(parent, name.c_str(), kFlags | O_NOFOLLOW));
    if (!fd.valid() && errno == ENOENT) {
      if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
        return os_failure(path, errno);
      }
      fd = FileDescriptor(::openat(parent, name.c_str(), kFlags | O_NOFOLLOW));
    }
    if (fd.valid()) return fd;
    const int error = errno;
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode)) {
      return os_failure(path, error);
    }
    FileDescriptor target(::openat(parent, name.c_str(), kFlags));
    if (!target.valid()) return failure(path, "a link to no folder");
    if (!is_inside(target.get()))
      return failure(path, "a link that leads outside the plugins folder");
    return target;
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
    if (::linkat(*target_parent, target->back().c_str(), parent, name.c_str(), 0) != 0) {
      return failure(path, "a hard link to " + entry.link_target + ": " + os_error_text(errno));
    }
    return Done{};
  }

  FileDescriptor root_;
  std::string root_path_;
  std::map<std::string, FileDescriptor, std::less<>> opened_;
};

}  // namespace

Expected<std::size_t> extract_plugin_archive(const CheckedArchive& archive,
                                             const std::string& plugins_folder) {
  auto opened_archive = ArchiveReader::open(archive.tar());
  if (!opened_archive) return Unexpected{opened_archive.error()};
  auto opened = PluginsFolder::open(plugins_folder);
  if (!opened) return Unexpected{opened.error()};
  PluginsFolder& plugins = opened.value();
  ArchiveReader& reader = opened_archive.value();

  struct Folder {
    std::string path;
    Components parts;
    ArchiveEntry entry;
  };
  std::vector<Folder> folders;
  std::size_t written = 0;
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
    if (auto done = plugins.write(entry, *parts, reader); !done) return Unexpected{done.error()};
    if (entry.kind == ArchiveEntry::Kind::folder) {
      folders.push_back({joined(*parts, parts->size()), std::move(*parts), std::move(entry)});
    }
    ++written;
  }
  std::sort(folders.begin(), folders.end(),
            [](const Folder& a, const Folder& b) { return a.path > b.path; });
  for (const Folder& f : folders) {
    if (auto done = plugins.finish_folder(f.entry, f.parts); !done) {
      return Unexpected{done.error()};
    }
  }
  return written;
}

}  // namespace commands::plugin
