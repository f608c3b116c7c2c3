// The file service: file and folder operations and watching, bounded by the
// file-system scope.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/acl/scope_item.h"
#include "shell/core/expected.h"
#include "shell/scope/fs/file_system_scope.h"
#include "shell/services/fs/tree_removal.h"
#include "shell/services/fs/watch/file_watcher.h"
#include "shell/services/path/base_directory.h"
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
  FsService();
  std::optional<std::string> initialize(const ServiceContext& context) override;

  // The run-time part of the file-system scope: picked files, dropped folders.
  scope::fs::FileSystemScope& runtime_scope() { return *scope_; }

  // The path that a call may touch, resolved as the scope matched it, or the
  // refusal ("forbidden path: <path>"). A relative path is taken from `base`.
  Expected<std::string> admitted_path(const Invocation& call, std::string_view path,
                                      std::optional<BaseDirectory> base) const;
  // For commands that act on a symbolic link itself: the path with its folder
  // resolved but its last component kept, checked as such when it is a link.
  Expected<std::string> admitted_link_path(const Invocation& call, std::string_view path,
                                           std::optional<BaseDirectory> base) const;
  // For entries found below an admitted folder: each checked at its own location,
  // a link as the link, against the same scope as the path the call named.
  fs::EntryCheck entry_check(const Invocation& call) const;

 private:
  // The commands of fs_commands.cpp.
  void add_file_commands();
  // watch and unwatch, of watch/watch_commands.cpp.
  void add_watch_commands();

  std::shared_ptr<const scope::fs::PathScope> call_scope(const Invocation& call) const;
  std::string base_path(std::optional<BaseDirectory> base) const;

  std::string data_dir_;
  std::unique_ptr<scope::fs::FileSystemScope> scope_;
  // Each scope that calls carry is converted once, on its first use.
  mutable std::mutex converted_mutex_;
  mutable std::vector<std::pair<acl::ScopeLists, std::shared_ptr<const scope::fs::PathScope>>>
      converted_;
  fs::FileWatcher watcher_;  // ends before the scope that its watches check against
};

}  // namespace shell
