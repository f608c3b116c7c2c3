#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/scope/fs/file_system_scope.h"

namespace shell::services {

inline constexpr std::string_view kPersistedScopeFileName = ".persisted-scope";

// Keeps the paths admitted to the file-system scope at run time across restarts,
// in ".persisted-scope" in the application data directory:
//
//   {"version":1,"allowed":["/home/op/show.cogs"],"forbidden":[".../.persisted-scope"]}
//
// Each list holds the run-time patterns as the scope stores them (escaped paths, a
// folder also with "/*" or "/**"). The whole file is rewritten through a temporary
// file and a rename on every change, so a crash never leaves half a file.
class PersistedScope {
 public:
  PersistedScope(scope::fs::FileSystemScope& scope, std::string data_directory);
  ~PersistedScope();
  PersistedScope(const PersistedScope&) = delete;
  PersistedScope& operator=(const PersistedScope&) = delete;

  // Forbids the file itself, restores what it holds (nothing when it is missing,
  // unreadable or malformed), rewrites it unless it holds that state already,
  // and from then on follows every change.
  void start();

  // Writes the current run-time patterns; false when that failed. Failures are not
  // reported further: the admissions hold for this run regardless.
  bool write_file();

  const std::string& file_path() const { return file_path_; }

 private:
  void restore(const std::string& content);
  // As write_file(), but leaves the file alone when `stored`, its content, is
  // what would be written.
  bool write_file(const std::optional<std::string>& stored);

  scope::fs::FileSystemScope& scope_;
  const std::string data_directory_;
  const std::string file_path_;
  std::mutex write_mutex_;
  std::optional<scope::fs::FileSystemScope::ListenerId> listener_;
};

}  // namespace shell::services
