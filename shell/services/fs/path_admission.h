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

#include "shell/acl/scope_item.h"
#include "shell/core/expected.h"
#include "shell/ipc/invocation.h"
#include "shell/scope/fs/file_system_scope.h"
#include "shell/services/fs/tree_removal.h"
#include "shell/services/path/base_directory.h"

namespace shell::fs {

class PathAdmission {
 public:
  explicit PathAdmission(std::shared_ptr<const scope::fs::FileSystemScope> scope);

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
  EntryCheck entry_check(const Invocation& call) const;
  // For paths that come up below a watched folder: whether the call's scope admits each.
  std::function<bool(const std::string& path)> found_path_check(const Invocation& call) const;

 private:
  std::shared_ptr<const scope::fs::PathScope> call_scope(const Invocation& call) const;
  std::string base_path(std::optional<BaseDirectory> base) const;

  std::shared_ptr<const scope::fs::FileSystemScope> scope_;
  // Each scope that calls carry is converted once, on its first use.
  mutable std::mutex converted_mutex_;
  mutable std::vector<std::pair<acl::ScopeLists, std::shared_ptr<const scope::fs::PathScope>>>
      converted_;
};

}  // namespace shell::fs
