// The plugin archive: one gzip member holding a tar archive (ustar, pax
// extended headers, GNU long names), whose entry paths are relative to the
// folder "plugins". The download is decompressed once, into memory, and the
// tar is read through twice there: once to check it whole, then to write it.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/expected.h"

struct archive;

namespace commands::plugin {

struct ArchiveEntry {
  enum class Kind { file, folder, symlink, hard_link };
  Kind kind = Kind::file;
  std::string path;         // as recorded, pax and GNU long names applied
  std::string link_target;  // a symbolic link's text, or the path a hard link names
  unsigned mode = 0;        // every mode bit the archive records
  bool has_mtime = false;
  std::timespec mtime{};
  std::optional<std::size_t> size;  // a file's length, when recorded
};

// An entry's path below "plugins", split at "/": a leading "/" and "." parts
// dropped. Nothing when a part is "..": such an entry is skipped, and a hard
// link to such a path leads outside.
std::optional<std::vector<std::string>> entry_path_parts(std::string_view path);

// The most that the tar of a plugin archive may hold, decompressed: a gzip
// bomb stops here, before anything on disk changes.
inline constexpr std::size_t kMaxUnpackedArchiveSize = std::size_t{512} << 20;

// Gives back memory mapped for a decompressed archive.
struct UnmapArchiveMemory {
  std::size_t length = 0;
  void operator()(char* memory) const;
};

// The tar of a plugin archive, decompressed and checked whole.
class CheckedArchive {
 public:
  std::string_view tar() const { return {memory_.get(), size_}; }

 private:
  friend class ArchiveUnpacker;
  std::unique_ptr<char, UnmapArchiveMemory> memory_;
  std::size_t size_ = 0;
};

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

// Reads the entries of an uncompressed tar in memory one after the other.
class ArchiveReader {
 public:
  static shell::Expected<ArchiveReader> open(std::string_view tar);

  // The next entry, or nothing after the last one. What was not read of the
  // entry before is skipped.
  shell::Expected<std::optional<ArchiveEntry>> next();

  // The current entry's content, handed to `write` block by block with the
  // offset of each block (sparse files leave holes between them); `write`
  // returns false to stop. Nothing, or what went wrong.
  using BlockSink = std::function<bool(std::string_view block, std::size_t offset)>;
  std::optional<std::string> read_content(const BlockSink& write);

 private:
  struct Free {
    void operator()(archive* reader) const;
  };
  explicit ArchiveReader(std::unique_ptr<archive, Free> reader) : reader_(std::move(reader)) {}
  std::unique_ptr<archive, Free> reader_;
};

}  // namespace commands::plugin
