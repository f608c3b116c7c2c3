#include "src/commands/install_plugin/plugin_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "shell/core/handle.h"
#include "src/commands/file_descriptor.h"
#include "src/commands/install_plugin/plugin_extraction.h"

namespace commands::plugin {
namespace {

using shell::Expected;
using shell::Unexpected;

// O_NOFOLLOW: a link is removed as a link, never entered.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// In the hidden folder: what the archive is written into, and the old plugin
// folder where the system cannot exchange two folders in one step.
constexpr const char* kNewTree = "new";
constexpr const char* kOldPlugin = "old";

Unexpected os_failure(const std::string& path, int error) {
  return Unexpected{path + ": " + os_error_text(error)};
}

bool exists_at(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removes every entry of the folder open at `fd` that is no folder, and gives
// the names of the folders in it.
Expected<std::vector<std::string>> remove_all_but_folders(int fd, const std::string& path) {
  const int copy = ::dup(fd);
  DIR* opened = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!opened) {
    const int error = errno;
    if (copy >= 0) ::close(copy);
    return os_failure(path, error);
  }
  const auto stream = shell::Owned<DIR, closedir>::adopt(opened);
  std::vector<std::string> folders;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      is_folder =
          ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    if (is_folder) {
      folders.push_back(name);
    } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      return os_failure(path + "/" + name, errno);
    }
  }
  if (errno != 0) return os_failure(path, errno);
  return folders;
}

// Removes `name` of the folder `parent` with everything below it. However deep
// the tree, two folders are open at most: the walk climbs back through "..",
// which in a tree of our own that nothing else moves is the folder it came from.
std::optional<std::string> remove_entry(int parent, const std::string& name) {
  struct Level {
    std::string name;
    std::vector<std::string> folders;  // still to be removed
  };
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::nullopt : std::optional(name + ": " + os_error_text(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return std::nullopt;
    return name + ": " + os_error_text(errno);
  }
  FileDescriptor current(::openat(parent, name.c_str(), kFolderFlags));
  if (!current.valid()) return name + ": " + os_error_text(errno);
  auto top = remove_all_but_folders(current.get(), name);
  if (!top) return top.error();
  std::vector<Level> levels{{name, std::move(top).value()}};
  std::string path = name;
  while (true) {
    Level& level = levels.back();
    if (!level.folders.empty()) {
      const std::string child = std::move(level.folders.back());
      level.folders.pop_back();
      FileDescriptor next(::openat(current.get(), child.c_str(), kFolderFlags));
      if (!next.valid()) return path + "/" + child + ": " + os_error_text(errno);
      auto folders = remove_all_but_folders(next.get(), path + "/" + child);
      if (!folders) return folders.error();
      current = std::move(next);
      path += "/" + child;
      levels.push_back({child, std::move(folders).value()});
      continue;
    }
    const std::string emptied = std::move(level.name);
    levels.pop_back();
    if (levels.empty()) {
      current = FileDescriptor();
      if (::unlinkat(parent, emptied.c_str(), AT_REMOVEDIR) == 0) return std::nullopt;
      return path + ": " + os_error_text(errno);
    }
    FileDescriptor up(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!up.valid()) return path + ": " + os_error_text(errno);
    current = std::move(up);
    if (::unlinkat(current.get(), emptied.c_str(), AT_REMOVEDIR) != 0) {
      return path + ": " + os_error_text(errno);
    }
    path.resize(path.size() - emptied.size() - 1);
  }
}

FileDescriptor open_folder(const std::string& path) {
  return FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Puts the new plugin folder (in `staged`, if the archive made one) in the
// place of the old one (in `plugins`, if there was one), and the old one into
// the hidden folder `staging`. On failure the old folder is where it was.
Expected<Done> swap_in(int plugins, int staged, int staging, const std::string& name) {
  const bool has_new = exists_at(staged, name);
  const bool has_old = exists_at(plugins, name);
  const char* plugin = name.c_str();
  if (has_new && has_old) {
    if (::renameat2(staged, plugin, plugins, plugin, RENAME_EXCHANGE) == 0) return Done{};
    // The file systems that cannot exchange (network ones among them) get
    // two steps, with the old folder put back if the second one fails.
    if (errno != EINVAL) return os_failure(name, errno);
    if (::renameat(plugins, plugin, staging, kOldPlugin) != 0) return os_failure(name, errno);
    if (::renameat(staged, plugin, plugins, plugin) == 0) return Done{};
    const int error = errno;
    ::renameat(staging, kOldPlugin, plugins, plugin);
    return os_failure(name, error);
  }
  if (has_new && ::renameat(staged, plugin, plugins, plugin) != 0) return os_failure(name, errno);
  // An archive without the plugin folder: the old one goes all the same.
  if (has_old && ::renameat(plugins, plugin, staging, kOldPlugin) != 0) {
    return os_failure(name, errno);
  }
  return Done{};
}

}  // namespace

Expected<PluginReplacement> PluginReplacement::begin(const std::string& plugins_folder,
                                                     const std::string& plugin_name) {
  const std::string plugin = plugins_folder + "/" + plugin_name;
  struct stat info {};
  if (::lstat(plugin.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) {
    return Unexpected{plugin + ": neither a folder nor a link"};
  }
  PluginReplacement replacement(plugins_folder, plugin_name);
  if (auto left = remove_entry(AT_FDCWD, replacement.staging())) {
    return Unexpected{"cannot remove what an earlier install left: " + *left};
  }
  return replacement;
}

PluginReplacement::PluginReplacement(PluginReplacement&& other) noexcept
    : plugins_(std::move(other.plugins_)),
      plugin_(std::move(other.plugin_)),
      staging_made_(std::exchange(other.staging_made_, false)) {}

PluginReplacement::~PluginReplacement() {
  if (!staging_made_) return;
  if (auto left = remove_entry(AT_FDCWD, staging())) {
    std::fprintf(stderr, "the next install removes what is left: %s\n", left->c_str());
  }
}

Expected<std::size_t> PluginReplacement::replace(const CheckedArchive& archive) {
  const std::string staging_path = staging();
  if (::mkdir(staging_path.c_str(), 0700) != 0) return os_failure(staging_path, errno);
  staging_made_ = true;
  const std::string tree_path = staging_path + "/" + kNewTree;
  if (::mkdir(tree_path.c_str(), 0700) != 0) return os_failure(tree_path, errno);

  auto tree = extract_plugin_archive(archive, tree_path);
  if (!tree) return Unexpected{tree.error()};
  const auto stays = [this](std::string_view top) {
    return top == plugin_ || top == kStagingFolderName;
  };
  if (auto moved = move_landed_entries(*tree, tree_path, plugins_, stays); !moved) {
    return Unexpected{moved.error()};
  }
  const FileDescriptor plugins = open_folder(plugins_);
  const FileDescriptor staging = open_folder(staging_path);
  const FileDescriptor staged = open_folder(tree_path);
  if (!plugins.valid() || !staging.valid() || !staged.valid()) {
    return os_failure(plugins_, errno);
  }
  if (auto swapped = swap_in(plugins.get(), staged.get(), staging.get(), plugin_); !swapped) {
    return Unexpected{swapped.error()};
  }
  return tree->landed.size();
}

}  // namespace commands::plugin
