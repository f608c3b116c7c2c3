#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::scope::fs {

// The absolute path a call means, in the form scope patterns are matched against:
// a relative `path` is joined to `base_directory`; every symbolic link on the way is
// replaced by its target (as the kernel would follow it), "." and ".." are applied,
// and components that do not exist are kept as written. Nothing when the path holds
// a NUL byte, is relative without an absolute base, or loops through links; `error`
// then says why.
std::optional<std::string> resolve_path(std::string_view path, std::string_view base_directory,
                                        std::string* error = nullptr);

}  // namespace shell::scope::fs
