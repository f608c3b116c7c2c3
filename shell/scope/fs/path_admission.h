// Which paths a call may touch: the file-system scope together with the scope
// values that the call's grants carry for the file service. Shared by the
// services that take paths from the page (the file service, the store).
// Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/expected.h"
#include "shell/scope/fs/file_system_scope.h"

namespace shell::scope::fs {

// The "path" values that a call's grants carry for the file service.
struct GrantedPaths {
  std::vector<std::string> allow{};
  std::vector<std::string> deny{};

  friend bool operator==(const GrantedPaths&, const GrantedPaths&) = default;
};

// Why the entry at `location` may not be touched, or nothing when it may.
using EntryCheck = std::function<std::optional<std::string>(const std::string& location)>;

class PathAdmission {
 public:
  explicit PathAdmission(std::shared_ptr<const FileSystemScope> scope);

  const std::string& application_data_directory() const;

  // The path that a call may touch, resolved as the scope matched it, or the
  // refusal ("forbidden path: <path>"). A relative path is taken from
  // `base_directory` (none when empty).
  Expected<std::string> admitted_path(const GrantedPaths& granted, std::string_view path,
                                      std::string_view base_directory = {}) const;
  // For commands that act on a symbolic link itself: the path with its folder
  // resolved but its last component kept, checked as such when it is a link.
  Expected<std::string> admitted_link_path(const GrantedPaths& granted, std::string_view path,
                                           std::string_view base_directory = {}) const;
  // For a file that the program reads and writes under a name that a call gives
  // (a store's): the name checked where it stands, its folder resolved but its
  // last component kept, then followed. A symbolic link there, which the page
  // cannot have made, leads to its target wherever that is, but not to a file
  // of the application data directory that the scope refuses.
  Expected<std::string> admitted_followed_path(const GrantedPaths& granted,
                                               std::string_view path) const;
  // For entries found below an admitted folder: each checked at its own location,
  // a link as the link, against the same scope as the path the call named.
  EntryCheck entry_check(const GrantedPaths& granted) const;
  // For paths that come up below a watched folder: whether the call's scope admits each.
  std::function<bool(const std::string& path)> found_path_check(const GrantedPaths& granted) const;

 private:
  std::shared_ptr<const PathScope> call_scope(const GrantedPaths& granted) const;

  std::shared_ptr<const FileSystemScope> scope_;
  // Each scope that calls carry is converted once, on its first use.
  mutable std::mutex converted_mutex_;
  mutable std::vector<std::pair<GrantedPaths, std::shared_ptr<const PathScope>>> converted_;
};

}  // namespace shell::scope::fs
