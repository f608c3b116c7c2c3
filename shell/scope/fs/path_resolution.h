#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::scope::fs {

// The absolute path a call means, in the form scope patterns are matched against:
// a relative `path` is joined to `base_directory`; every symbolic link on the way is
// replaced by its target (as the kernel would follow it), "." and ".." are applied,
// and components that do not exist are kept as written. Nothing when the path holds
// a NUL byte, is relative without an absolute base, or loops through links; `error`
// then says why. `way`, when given, receives every name the path goes by on the
// way: first the path as written (absolute, "." and ".." applied), then, after
// each link followed, the path as it then reads.
std::optional<std::string> resolve_path(std::string_view path, std::string_view base_directory,
                                        std::string* error = nullptr,
                                        std::vector<std::string>* way = nullptr);

}  // namespace shell::scope::fs
