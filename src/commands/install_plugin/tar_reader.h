// An uncompressed tar in memory (ustar, pax extended headers, GNU long
// names), read entry by entry.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
