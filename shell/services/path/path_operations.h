// Path arithmetic for the page, on text alone: nothing here looks at the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/expected.h"

namespace shell::path {

// The segments in order, separated by "/", with empty and "." parts dropped
// and ".." parts resolved against the part before them (an absolute path
// stops at "/"; a relative one keeps the ".." it cannot resolve). Nothing at
// all gives ".".
std::string join(const std::vector<std::string>& segments);

// The last component after its last ".", without the dot. Fails with
// "no extension" when the name has no dot, or only a leading one.
Expected<std::string> extname(std::string_view path);

// The last component, trailing "/" ignored, with `suffix` taken off its end
// when it ends with it and is not the whole name. Fails when there is no
// component at all ("" or "/").
Expected<std::string> basename(std::string_view path, const std::optional<std::string>& suffix);

}  // namespace shell::path
