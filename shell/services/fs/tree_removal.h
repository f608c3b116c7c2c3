// The recursive remove of the file service: a folder goes with everything below
// it only when every entry of its tree may be removed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace shell::fs {

// Why the entry at `location` may not be removed, or nothing when it may. A
// symbolic link is asked about at its own location, never its target's.
using EntryCheck = std::function<std::optional<std::string>(const std::string& location)>;

// Deeper trees are refused whole: the walk holds one open folder per level.
inline constexpr std::size_t kMaxRemovalDepth = 256;

// Removes the folder `folder` (an absolute path, already admitted) with
// everything below it. A first walk asks `check` about every entry and removes
// nothing when one is refused, cannot be looked at, or lies deeper than
// kMaxRemovalDepth. The second walk asks again before each removal, so that an
// entry that appeared in between is never removed unchecked. Links are removed
// as links; the walk never follows one, nor leaves the folder's own tree.
// The error names the folder and the entry.
std::optional<std::string> remove_tree(const std::string& folder, const EntryCheck& check);

}  // namespace shell::fs
