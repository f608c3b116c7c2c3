// The plugin archive, read whole into memory before anything on disk changes:
// one gzip member holding a tar archive (ustar, pax extended headers, GNU long
// names), whose entry paths are relative to the folder "plugins".
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/expected.h"

namespace commands::plugin {

struct ArchiveEntry {
  enum class Kind { file, folder, symlink, hard_link };
  Kind kind = Kind::file;
  std::string path;         // as recorded, pax and GNU long names applied
  std::string link_target;  // a symbolic link's text, or the path a hard link names
  unsigned mode = 0;        // every mode bit the archive records
  bool has_mtime = false;
  std::timespec mtime{};
  std::string data;  // a file's content
};

struct PluginArchive {
  std::vector<ArchiveEntry> entries;  // in archive order
};

// The archive's entries when `bytes` are a complete gzip-compressed tar
// archive; otherwise what is wrong with them (an error page instead of an
// archive, a cut-off download, an entry that is no file, folder or link).
shell::Expected<PluginArchive> read_plugin_archive(std::string_view bytes);

}  // namespace commands::plugin
