// The file service's file and folder commands: exists, mkdir, read_dir,
// read_text_file and remove. Each checks its path against the file-system
// scope before it touches the disk.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <type_traits>

#include "shell/core/regular_file.h"
#include "shell/core/utf8.h"
#include "shell/services/fs/fs_service.h"
#include "shell/services/fs/tree_removal.h"
#include "shell/services/granted_paths.h"

namespace shell {
namespace {

using nlohmann::json;

Unexpected failure(const std::string& what, const std::string& path, int error = errno) {
  return Unexpected{"failed to " + what + " " + path + ": " + std::strerror(error)};
}

json exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

Expected<json> make_directory(const std::string& path, bool recursive) {
  if (!recursive) {
    if (mkdir(path.c_str(), 0777) != 0) return failure("create directory", path);
    return json(nullptr);
  }
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return failure("create directory", path, error.value());
  return json(nullptr);
}

// Entries as they are: a link is a link, whatever it points to.
Expected<json> read_directory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return failure("read directory", path);
  json entries = json::array();
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    const bool known = fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
    entries.push_back({{"name", utf8_lossy(name)},
                       {"isDirectory", known && S_ISDIR(status.st_mode)},
                       {"isFile", known && S_ISREG(status.st_mode)},
                       {"isSymlink", known && S_ISLNK(status.st_mode)}});
  }
  closedir(dir);
  return entries;
}

Expected<json> read_text(const std::string& path) {
  auto bytes = read_regular_file(path);
  if (const auto* error = std::get_if<FileError>(&bytes)) {
    return Unexpected{"failed to read file " + path + ": " + error->text(std::strerror)};
  }
  return json(utf8_lossy(std::get<std::string>(bytes)));
}

Expected<json> remove_path(const std::string& path, bool recursive, const fs::EntryCheck& check) {
  struct stat status {};
  if (recursive && lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    if (auto error = fs::remove_tree(path, check)) return Unexpected{std::move(*error)};
    return json(nullptr);
  }
  if (::remove(path.c_str()) != 0) return failure("remove", path);
  return json(nullptr);
}

}  // namespace

void FsService::add_file_commands() {
  enum class Target { resolved, link_itself };
  // Declares a command that takes `path` and `options`, checks the path, and
  // only then runs `operation` on it (given the call too when it asks for it).
  const auto add_checked = [this](std::string name, Target target, auto operation) {
    add_command(std::move(name), params<ipc::Path, std::optional<PathOptions>>("path", "options"),
                [this, target, operation](Invocation& call, ipc::Path path,
                                          std::optional<PathOptions> given) -> Expected<json> {
                  const PathOptions options = given.value_or(PathOptions{});
                  const auto granted = granted_paths(call);
                  auto admitted =
                      target == Target::resolved
                          ? paths_->admitted_path(granted, path.value, base_path(options))
                          : paths_->admitted_link_path(granted, path.value, base_path(options));
                  if (!admitted) return Unexpected{admitted.error()};
                  if constexpr (std::is_invocable_v<decltype(operation), const std::string&,
                                                    const PathOptions&, const Invocation&>) {
                    return operation(*admitted, options, call);
                  } else {
                    return operation(*admitted, options);
                  }
                });
  };

  add_checked(
      "exists", Target::resolved,
      [](const std::string& path, const PathOptions&) -> Expected<json> { return exists(path); });
  add_checked("mkdir", Target::resolved, [](const std::string& path, const PathOptions& options) {
    return make_directory(path, options.recursive.value_or(false));
  });
  add_checked("read_dir", Target::resolved,
              [](const std::string& path, const PathOptions&) { return read_directory(path); });
  add_checked("read_text_file", Target::resolved,
              [](const std::string& path, const PathOptions&) { return read_text(path); });
  // A link is removed itself, not the file it points to. A folder's tree is held
  // to the scope entry by entry: a folder is admitted without its hidden entries.
  add_checked("remove", Target::link_itself,
              [this](const std::string& path, const PathOptions& options, const Invocation& call) {
                return remove_path(path, options.recursive.value_or(false),
                                   paths_->entry_check(granted_paths(call)));
              });
}

}  // namespace shell
