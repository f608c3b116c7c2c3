// The file service: file and folder operations and watching, bounded by the
// file-system scope.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/core/expected.h"
#include "shell/scope/fs/path_admission.h"
#include "shell/services/base_directory.h"
#include "shell/services/fs/watch/file_watcher.h"
#include "shell/services/service.h"

namespace shell {

// The options object of the file service's commands. `delayMs` is watch's
// alone; watch also requires `recursive`, which the others take as false when
// it is absent.
struct PathOptions {
  std::optional<BaseDirectory> base_dir;
  std::optional<bool> recursive;
  std::optional<std::uint32_t> delay_ms;  // absent or 0: every event at once
};

namespace ipc {
template <>
struct Decode<PathOptions> {
  static PathOptions from(const nlohmann::json& value) {
    return PathOptions{field<std::optional<BaseDirectory>>(value, "baseDir"),
                       field<std::optional<bool>>(value, "recursive"),
                       field<std::optional<std::uint32_t>>(value, "delayMs")};
  }
};
}  // namespace ipc

class FsService : public Service {
 public:
  // `paths` decides which paths the commands may touch; the store shares it.
  explicit FsService(std::shared_ptr<const scope::fs::PathAdmission> paths);

 private:
  // The commands of fs_commands.cpp.
  void add_file_commands();
  // watch and unwatch, of watch_commands.cpp.
  void add_watch_commands();

  // The folder that the options take relative paths from; none when empty.
  std::string base_path(const PathOptions& options) const;

  std::shared_ptr<const scope::fs::PathAdmission> paths_;
  fs::FileWatcher watcher_;
};

}  // namespace shell
