// Watching files and folders for the file service: every change the kernel
// reports (inotify), turned into the page's watch events and handed on in the
// order the changes happened, at once or collected over a delay.
//
// A watched file stays watched when it is replaced (editors save by writing a
// new file and renaming it over the old one): files are watched through their
// folder, for the entries of their name.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/expected.h"

namespace shell::fs {

// {"type", "paths", "attrs"}: `type` is "any", "other", or one of
// {"access"|"create"|"modify"|"remove": {"kind", "mode"?}}.
using WatchEvent = nlohmann::json;

struct WatchSpec {
  std::vector<std::string> paths;  // absolute and admitted; each must exist
  bool recursive = false;          // folders: their subfolders too, as they come and go
  // None: every event is handed on at once. Otherwise events are collected
  // for this long after the first and then handed on once per path, latest kind.
  std::optional<std::chrono::milliseconds> delay;
  // Whether a path found below a watched folder may be reported (and, a
  // folder, watched). Runs on the watcher's thread.
  std::function<bool(const std::string& path)> admits;
  // Hands one event on, on the watcher's thread; false when nobody reads the
  // events any more, which ends the watch.
  std::function<bool(WatchEvent event)> deliver;
};

class FileWatcher {
 public:
  using WatchId = std::uint64_t;

  FileWatcher();
  ~FileWatcher();  // ends every watch; no event is handed on afterwards
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // The new watch, in place when this returns; or why a path cannot be
  // watched (naming it), and then nothing is watched.
  Expected<WatchId> watch(WatchSpec spec);
  // Ends the watch: no event of it is handed on after this returns. False
  // when there is no such watch.
  bool unwatch(WatchId id);

  std::size_t active_watches() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace shell::fs
