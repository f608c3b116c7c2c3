// Replacing a file so that a crash, a kill or a full disk never leaves it half
// written: readers see the old content or the new, nothing in between.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Writes `content` to a temporary file in the folder of `path`, flushes it to
// the disk and renames it over `path`. An existing file's permissions are kept;
// a new file gets the usual 0666 less the umask. The folder must exist. Gives
// the reason when the file could not be replaced; `path` is then untouched.
std::optional<std::string> replace_file(const std::string& path, std::string_view content);

}  // namespace shell
