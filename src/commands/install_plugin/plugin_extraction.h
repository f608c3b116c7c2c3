// Writes the plugin archive's entries into the folder "plugins".
#pragma once

#include <cstddef>
#include <string>

#include "shell/core/expected.h"
#include "src/commands/install_plugin/plugin_archive.h"

namespace commands::plugin {

// Entries in archive order; a folder is made when its entry comes, and the
// folders get their modes and times at the end, in reverse order of their
// paths, so that nothing written inside a folder changes its time again.
//
// Nothing is written outside `plugins_folder`: an entry whose path holds ".."
// is skipped, a leading "/" is ignored, and an entry that would land outside
// through a symbolic link ends the extraction with an error, as does a hard
// link to anything outside. A file already at an entry's path is replaced;
// files get the archive's times and only its read, write and execute bits,
// with no file-creation mask applied; owners and extended attributes are not
// applied. Gives the number of entries written.
shell::Expected<std::size_t> extract_plugin_archive(const CheckedArchive& archive,
                                                    const std::string& plugins_folder);

}  // namespace commands::plugin
