// The file service's `watch` and `unwatch`: watches of admitted paths whose
// events stream to the page on a channel.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "shell/services/fs/fs_paths.h"
#include "shell/services/fs/watch/file_watcher.h"

namespace shell::fs {

struct WatchOptions {
  std::optional<BaseDirectory> base_dir;
  bool recursive = false;
  std::optional<std::uint32_t> delay_ms;  // absent or 0: every event at once
};

class WatchCommands {
 public:
  // The watch's rid, once every path is admitted and watched.
  Expected<nlohmann::json> watch(Invocation& call, const scope::fs::FileSystemScope& scope,
                                 const std::vector<ipc::Path>& paths, const WatchOptions& options,
                                 const nlohmann::json& on_event);
  Expected<nlohmann::json> unwatch(std::uint64_t rid);

  std::size_t active_watches() const { return watcher_.active_watches(); }

 private:
  FileWatcher watcher_;
};

}  // namespace shell::fs

namespace shell::ipc {
template <>
struct Decode<fs::WatchOptions> {
  static fs::WatchOptions from(const nlohmann::json& value);
};
}  // namespace shell::ipc
