/*
 * Decides which file paths the file service may touch. PathScope turns a call's allow and deny
 * values into compiled globs, replacing "$APPLOCALDATA" with the escaped, resolved application
 * data folder. FileSystemScope adds run-time allowed and forbidden patterns, kept in maps keyed by
 * pattern text under patterns_mutex_; check resolves a path and check_resolved compares it with
 * both sets, with forbidding winning. The admit methods resolve a path before storing it, and
 * every change that adds a pattern calls the change listeners once the pattern lock is released.
 */
#include "shell/scope/fs/file_system_scope.h"

#include <sys/stat.h>

#include <algorithm>

#include "shell/scope/fs/path_resolution.h"

namespace shell::scope::fs {
namespace {

constexpr std::string_view kApplicationDataVariable = "$APPLOCALDATA";

std::string forbidden_error(std::string_view path) {
  return "forbidden path: " + std::string(path);
}

bool matches_any(const std::vector<Glob>& patterns, std::string_view path) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const Glob& pattern) { return pattern.matches(path); });
}

template <typename Map>
bool map_matches(const Map& patterns, std::string_view path) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const auto& entry) { return entry.second.matches(path); });
}

// "$APPLOCALDATA" alone or followed by "/..." becomes the escaped directory; other
// values must already be absolute patterns.
std::optional<Glob> convert_value(const std::string& value, std::string_view directory,
                                  std::string& error) {
  std::string pattern = value;
  if (value.starts_with('$')) {
    // Only the exact variable, alone or followed by '/', is known: "$APPLOCALDATA/x" is accepted,
    // "$APPLOCALDATAX" and any other "$..." value are refused.
    const bool known = value.starts_with(kApplicationDataVariable) &&
                       (value.size() == kApplicationDataVariable.size() ||
                        value[kApplicationDataVariable.size()] == '/');
    if (!known) {
      error = "unsupported base directory in path scope value " + value;
      return std::nullopt;
    }
    pattern = escape_glob(directory) + value.substr(kApplicationDataVariable.size());
  } else if (!value.starts_with('/')) {
    error = "path scope value is not absolute: " + value;
    return std::nullopt;
  }
  std::string reason;
  auto glob = Glob::parse(pattern, kPathGlobOptions, &reason);
  if (!glob) error = "invalid path scope value " + value + ": " + reason;
  return glob;
}

// A lone "/" is kept: "///" gives "/", "/a/b//" gives "/a/b".
std::string without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return std::string(path);
}

}  // namespace

PathScope PathScope::convert(const std::vector<std::string>& allow,
                             const std::vector<std::string>& deny,
                             std::string_view application_data_directory) {
  PathScope scope;
  // The folder is resolved so that patterns compare with resolved paths; when resolution fails,
  // the text as given is used.
  const std::string directory = resolve_path(application_data_directory, "")
                                    .value_or(std::string(application_data_directory));
  const auto convert_all = [&](const std::vector<std::string>& values, std::vector<Glob>& into) {
    for (const auto& value : values) {
      std::string error;
      auto glob = convert_value(value, directory, error);
      if (!glob) {
        // Only the first error is kept; the other values are still converted, but checks fail on
        // the error regardless.
        if (!scope.conversion_error_) scope.conversion_error_ = error;
        continue;
      }
      into.push_back(std::move(*glob));
    }
  };
  convert_all(allow, scope.allow_);
  convert_all(deny, scope.deny_);
  return scope;
}

bool PathScope::allows(std::string_view path) const {
  return matches_any(allow_, path);
}
bool PathScope::forbids(std::string_view path) const {
  return matches_any(deny_, path);
}

FileSystemScope::FileSystemScope(std::string application_data_directory)
    : application_data_directory_(std::move(application_data_directory)) {}

PathScope FileSystemScope::convert(const std::vector<std::string>& allow,
                                   const std::vector<std::string>& deny) const {
  return PathScope::convert(allow, deny, application_data_directory_);
}

PathCheck FileSystemScope::check(std::string_view path, std::string_view base_directory,
                                 const PathScope& call_scope) const {
  std::string reason;
  const auto resolved = resolve_path(path, base_directory, &reason);
  if (!resolved) return {.error = forbidden_error(path) + " (" + reason + ")"};
  return check_resolved(*resolved, call_scope);
}

PathCheck FileSystemScope::check_resolved(const std::string& resolved,
                                          const PathScope& call_scope) const {
  // A call scope with an unconvertible value refuses every path, whatever the run-time patterns
  // say.
  if (call_scope.conversion_error()) return {.error = *call_scope.conversion_error()};

  bool forbidden = call_scope.forbids(resolved);
  bool allowed = false;
  {
    std::lock_guard lock(patterns_mutex_);
    forbidden = forbidden || map_matches(forbidden_, resolved);
    // Forbidden patterns from the call or from run time win; allowed run-time patterns are only
    // consulted when nothing forbids the path.
    allowed = !forbidden && map_matches(allowed_, resolved);
  }
  // Without a run-time match, the call's own allow values may still admit the path; for example,
  // "/d/f" is refused if any deny pattern matches it, even when both sets allow it.
  allowed = allowed || (!forbidden && call_scope.allows(resolved));
  if (!allowed) return {.error = forbidden_error(resolved)};
  return {.allowed = true, .resolved_path = resolved};
}

bool FileSystemScope::add_patterns(PatternMap& patterns, std::string_view path,
                                   std::optional<FolderDepth> depth) {
  // Relative paths and paths holding a NUL byte are refused without any change.
  if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) return false;
  // The path is escaped so that it is matched literally; "/data/x/" is stored as the escaped
  // "/data/x".
  const std::string own = escape_glob(without_trailing_slashes(path));
  std::vector<std::string> texts{own};
  if (depth) {
    const std::string base = own == "/" ? "" : own;
    texts.push_back(base + (*depth == FolderDepth::recursive ? "/**" : "/*"));
  }
  bool changed = false;
  {
    std::lock_guard lock(patterns_mutex_);
    for (const auto& text : texts) {
      // A pattern already stored is skipped, so repeating an allow or forbid adds nothing and
      // notifies no one.
      if (patterns.contains(text)) continue;
      auto glob = Glob::parse(text, kPathGlobOptions);
      if (!glob) return false;  // escaped text always parses
      patterns.emplace(text, std::move(*glob));
      changed = true;
    }
  }
  // Listeners run after patterns_mutex_ is released, so they can read runtime_patterns or change
  // the scope without blocking on that lock.
  if (changed) notify_change();
  return true;
}

bool FileSystemScope::allow_file(std::string_view path) {
  return add_patterns(allowed_, path, std::nullopt);
}
bool FileSystemScope::allow_folder(std::string_view path, FolderDepth depth) {
  return add_patterns(allowed_, path, depth);
}
bool FileSystemScope::forbid_file(std::string_view path) {
  return add_patterns(forbidden_, path, std::nullopt);
}
bool FileSystemScope::forbid_folder(std::string_view path, FolderDepth depth) {
  return add_patterns(forbidden_, path, depth);
}

std::optional<std::string> FileSystemScope::admit(std::string_view path,
                                                  const AdmissionKind& kind_of) {
  std::string reason;
  const auto resolved = resolve_path(path, "", &reason);
  // Resolution happens before storing, so a symbolic link is admitted at its resolved location.
  if (!resolved) return "cannot admit " + std::string(path) + ": " + reason;
  const auto depth = kind_of(*resolved);
  if (depth) {
    allow_folder(*resolved, *depth);
  } else {
    allow_file(*resolved);
  }
  return std::nullopt;
}

std::optional<std::string> FileSystemScope::admit_file(std::string_view path) {
  return admit(path, [](const std::string&) { return std::optional<FolderDepth>(); });
}

std::optional<std::string> FileSystemScope::admit_folder(std::string_view path, FolderDepth depth) {
  return admit(path, [depth](const std::string&) { return std::optional(depth); });
}

std::optional<std::string> FileSystemScope::admit_dropped(std::string_view path) {
  return admit(path, [](const std::string& resolved) {
    struct stat status {};
    // stat follows links; a path that cannot be read is admitted as a file.
    const bool folder = stat(resolved.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    return folder ? std::optional(FolderDepth::recursive) : std::nullopt;
  });
}

RuntimePatterns FileSystemScope::runtime_patterns() const {
  RuntimePatterns snapshot;
  std::lock_guard lock(patterns_mutex_);
  // The maps are ordered by key, which gives the ordering that RuntimePatterns promises.
  for (const auto& [text, glob] : allowed_) snapshot.allowed.push_back(text);
  for (const auto& [text, glob] : forbidden_) snapshot.forbidden.push_back(text);
  return snapshot;
}

FileSystemScope::ListenerId FileSystemScope::add_change_listener(std::function<void()> listener) {
  std::lock_guard lock(listeners_mutex_);
  // Ids start at 1 and only grow, so a removed id is never handed out again.
  const ListenerId id = next_listener_id_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void FileSystemScope::remove_change_listener(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

void FileSystemScope::notify_change() {
  // Held while listeners run, so that removing one waits for its call to end; a
  // listener may itself change the scope on this thread.
  std::lock_guard lock(listeners_mutex_);
  // The listeners are copied first, so one that adds or removes listeners on this thread (the
  // mutex is recursive) does not disturb the loop.
  std::vector<std::function<void()>> listeners;
  for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  for (const auto& listener : listeners) listener();
}

}  // namespace shell::scope::fs
