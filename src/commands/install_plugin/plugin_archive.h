// The plugin archive: one gzip member holding a tar archive (ustar, pax
// extended headers, GNU long names), whose entry paths are relative to the
// folder "plugins". The download is decompressed once, into memory, and the
// tar is read through twice there: once to check it whole, then to write it.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "shell/core/expected.h"
#include "src/commands/install_plugin/gzip_members.h"

namespace commands::plugin {

// The most that the tar of a plugin archive may hold, decompressed: a gzip
// bomb stops here, before anything on disk changes.
inline constexpr std::size_t kMaxUnpackedArchiveSize = std::size_t{512} << 20;

class CheckedArchive;

// The archive when `bytes` are a complete gzip-compressed tar archive of
// files, folders and links that all stay inside "plugins", whose tar holds at
// most `max_unpacked` bytes; otherwise what is wrong with them (an error page
// instead of an archive, a cut-off download, a gzip bomb, an entry of another
// kind, a link that leads outside). A link leads outside when its target,
// resolved from where the link stands through the links that the archive
// makes before it and after it, leaves "plugins": an absolute target, one
// that climbs above "plugins", a hard link to a path outside or to nothing the
// archive holds, a hard link to a symbolic link that would lead outside from
// its new place. Bytes after the last gzip member are ignored, as gzip does.
shell::Expected<CheckedArchive> check_plugin_archive(
    std::string_view bytes, std::size_t max_unpacked = kMaxUnpackedArchiveSize);

// The tar of a plugin archive, decompressed and checked whole.
class CheckedArchive {
 public:
  std::string_view tar() const { return tar_.bytes(); }

 private:
  friend shell::Expected<CheckedArchive> check_plugin_archive(std::string_view, std::size_t);
  explicit CheckedArchive(UnpackedTar tar) : tar_(std::move(tar)) {}
  UnpackedTar tar_;
};

}  // namespace commands::plugin
