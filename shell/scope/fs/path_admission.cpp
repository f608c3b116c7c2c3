/*
 * Applies the file system scope to the paths named in calls. Converted call scopes are cached by
 * their granted values, so each distinct set is compiled once and kept for the life of the object.
 * admitted_path checks the fully resolved path, admitted_link_path checks a symbolic link at its
 * own location, and admitted_followed_path needs both. entry_check and found_path_check return
 * callables that hold their own shared references to the scope and to the converted call scope.
 */
#include "shell/scope/fs/path_admission.h"

#include <sys/stat.h>

#include "shell/scope/fs/path_resolution.h"

namespace shell::scope::fs {

PathAdmission::PathAdmission(std::shared_ptr<const FileSystemScope> scope)
    : scope_(std::move(scope)) {}

const std::string& PathAdmission::application_data_directory() const {
  return scope_->application_data_directory();
}

std::shared_ptr<const PathScope> PathAdmission::call_scope(const GrantedPaths& granted) const {
  std::lock_guard lock(converted_mutex_);
  // A linear search compares whole granted values; an equal set reuses the PathScope built
  // earlier.
  for (const auto& [values, converted] : converted_) {
    if (values == granted) return converted;
  }
  auto converted = std::make_shared<const PathScope>(scope_->convert(granted.allow, granted.deny));
  converted_.emplace_back(granted, converted);
  return converted;
}

Expected<std::string> PathAdmission::admitted_path(const GrantedPaths& granted,
                                                   std::string_view path,
                                                   std::string_view base_directory) const {
  auto checked = scope_->check(path, base_directory, *call_scope(granted));
  if (!checked.allowed) return Unexpected{std::move(checked.error)};
  return std::move(checked.resolved_path);
}

Expected<std::string> PathAdmission::admitted_link_path(const GrantedPaths& granted,
                                                        std::string_view path,
                                                        std::string_view base_directory) const {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.remove_suffix(1);
  // Splits off the last name after trailing slashes are trimmed: "a/b/link/" gives folder "a/b/"
  // and name "link", and "link" gives folder ".".
  const auto slash = trimmed.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view(".") : trimmed.substr(0, slash + 1);
  // Names that cannot be a link's own entry go through the ordinary check.
  if (name.empty() || name == "." || name == "..")
    return admitted_path(granted, path, base_directory);

  const auto resolved_folder = resolve_path(folder, base_directory);
  if (!resolved_folder)
    return admitted_path(granted, path, base_directory);  // refused with its reason
  const std::string location =
      (*resolved_folder == "/" ? "" : *resolved_folder) + "/" + std::string(name);
  struct stat status {};
  // lstat does not follow the final name, so only a symbolic link is checked at its own location;
  // anything else is checked once resolved.
  if (lstat(location.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    return admitted_path(granted, path, base_directory);
  }
  auto checked = scope_->check_resolved(location, *call_scope(granted));
  if (!checked.allowed) return Unexpected{std::move(checked.error)};
  return location;
}

Expected<std::string> PathAdmission::admitted_followed_path(const GrantedPaths& granted,
                                                            std::string_view path) const {
  auto named = admitted_link_path(granted, path);
  if (!named) return named;
  // The link's location must already be allowed; then its target is checked too.
  auto followed = admitted_path(granted, path);
  if (followed) return followed;
  // Only a link whose target the scope refuses comes here.
  const auto target = resolve_path(*named, "");
  const auto data_directory = resolve_path(scope_->application_data_directory(), "");
  // A refused target inside the application data folder stays refused; one outside it is returned.
  // With data folder "/d", targets "/d" and "/d/x" are refused, while "/dx" is returned, because
  // the trailing "/" keeps it from counting as inside.
  if (!target || !data_directory || *target == *data_directory ||
      target->starts_with(*data_directory + "/")) {
    return followed;
  }
  return *target;
}

EntryCheck PathAdmission::entry_check(const GrantedPaths& granted) const {
  // The call scope is converted once, when the callable is made, and both shared pointers are
  // captured, so the callable stays valid after this object is gone.
  return [scope = scope_, call_scope = call_scope(granted)](const std::string& location) {
    auto checked = scope->check_resolved(location, *call_scope);
    return checked.allowed ? std::nullopt : std::optional(std::move(checked.error));
  };
}

std::function<bool(const std::string& path)> PathAdmission::found_path_check(
    const GrantedPaths& granted) const {
  return [scope = scope_, call_scope = call_scope(granted)](const std::string& path) {
    // With no base directory, so the found paths are expected to be absolute.
    return scope->check(path, "", *call_scope).allowed;
  };
}

}  // namespace shell::scope::fs
