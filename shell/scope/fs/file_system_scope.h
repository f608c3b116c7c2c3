#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/scope/glob/glob.h"

namespace shell::scope::fs {

// The "path" values of a call's scope in their matching form: "$APPLOCALDATA"
// replaced by the (canonical) application data directory and each value compiled
// once. A value that cannot be converted makes every check with this scope fail,
// naming the value.
class PathScope {
 public:
  static PathScope convert(const std::vector<std::string>& allow,
                           const std::vector<std::string>& deny,
                           std::string_view application_data_directory);

  const std::optional<std::string>& conversion_error() const { return conversion_error_; }
  bool allows(std::string_view path) const;
  bool forbids(std::string_view path) const;

 private:
  std::vector<Glob> allow_;
  std::vector<Glob> deny_;
  std::optional<std::string> conversion_error_;
};

struct PathCheck {
  bool allowed = false;
  std::string resolved_path{};  // the path the service must use, when allowed
  std::string error{};          // why it was refused, naming the path
};

// The run-time patterns, each an escaped path or an escaped folder followed by "/*"
// or "/**", in byte-wise order.
struct RuntimePatterns {
  std::vector<std::string> allowed{};
  std::vector<std::string> forbidden{};
};

enum class FolderDepth { direct_entries, recursive };

// The file service's scope: a call's converted scope values together with the
// paths admitted and forbidden while the program runs. Thread-safe.
class FileSystemScope {
 public:
  using ListenerId = std::uint64_t;

  explicit FileSystemScope(std::string application_data_directory);

  const std::string& application_data_directory() const { return application_data_directory_; }

  PathScope convert(const std::vector<std::string>& allow,
                    const std::vector<std::string>& deny) const;

  // Forbidden patterns (run-time or the call's) win; then an allowed one must match.
  PathCheck check(std::string_view path, std::string_view base_directory,
                  const PathScope& call_scope) const;
  // The same for a path already resolved: the location of a symbolic link
  // itself, for the commands that act on the link and not on its target.
  PathCheck check_resolved(const std::string& resolved_path, const PathScope& call_scope) const;

  // Paths admitted by the operator (a pick in the open dialog, a drop on the
  // window): symbolic links are resolved first. The error names the path.
  std::optional<std::string> admit_file(std::string_view path);
  std::optional<std::string> admit_folder(std::string_view path, FolderDepth depth);
  // A dropped path: a folder with everything below it, anything else as a file.
  std::optional<std::string> admit_dropped(std::string_view path);

  // Literal absolute paths, as stored; false when the path is not absolute.
  bool allow_file(std::string_view path);
  bool allow_folder(std::string_view path, FolderDepth depth);
  bool forbid_file(std::string_view path);
  bool forbid_folder(std::string_view path, FolderDepth depth);

  RuntimePatterns runtime_patterns() const;

  // Called after every change of the run-time patterns, on the thread that made it.
  // Removing a listener waits for a call of it in progress on another thread.
  ListenerId add_change_listener(std::function<void()> listener);
  void remove_change_listener(ListenerId id);

 private:
  using PatternMap = std::map<std::string, Glob, std::less<>>;
  // How a resolved path is admitted: as a folder of the given depth, or (nothing) a file.
  using AdmissionKind = std::function<std::optional<FolderDepth>(const std::string& resolved)>;

  std::optional<std::string> admit(std::string_view path, const AdmissionKind& kind_of);

  bool add_patterns(PatternMap& patterns, std::string_view path, std::optional<FolderDepth> depth);
  void notify_change();

  const std::string application_data_directory_;
  mutable std::mutex patterns_mutex_;
  PatternMap allowed_;
  PatternMap forbidden_;

  std::recursive_mutex listeners_mutex_;
  std::map<ListenerId, std::function<void()>> listeners_;
  ListenerId next_listener_id_ = 1;
};

}  // namespace shell::scope::fs
