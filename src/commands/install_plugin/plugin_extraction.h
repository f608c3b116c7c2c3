// Writes the plugin archive's entries into the folder "plugins".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/expected.h"
#include "src/commands/install_plugin/plugin_archive.h"
#include "src/commands/install_plugin/tar_reader.h"

namespace commands::plugin {

struct Done {};

// Where an entry landed below the folder that it was written into, with every
// link on its way followed: the parts of `path` are joined with "/".
struct LandedEntry {
  std::string path;
  bool is_folder = false;
  ArchiveEntry folder_entry;  // for a folder, its mode and time
};

struct WrittenTree {
  std::vector<LandedEntry> landed;  // every entry written, in archive order
};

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
// applied. However many folders the archive holds, only a few are open at a
// time.
shell::Expected<WrittenTree> extract_plugin_archive(const CheckedArchive& archive,
                                                    const std::string& plugins_folder);

// Moves what `tree` landed below the folder `from`, apart from the top
// folders for which `stays` is true, to the same places below the folder `to`,
// as if the archive had been written there: folders are made where they are
// missing and get the modes and times of their entries, files and links take
// the place of a file or link there, and a link already below `to` is followed
// only when it stays inside `to`.
shell::Expected<Done> move_landed_entries(const WrittenTree& tree, const std::string& from,
                                          const std::string& to,
                                          const std::function<bool(std::string_view)>& stays);

}  // namespace commands::plugin
