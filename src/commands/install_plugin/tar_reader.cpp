#include "src/commands/install_plugin/tar_reader.h"

#include <archive.h>
#include <archive_entry.h>

namespace commands::plugin {
namespace {

std::string reason(archive* reader, std::string_view what) {
  const char* text = archive_error_string(reader);
  return std::string(what) + ": " + (text ? text : "the archive ends before its end");
}

shell::Expected<ArchiveEntry::Kind> kind_of(archive_entry* entry) {
  // A hard link is recorded as a link to an earlier entry, whatever its file type.
  if (archive_entry_hardlink(entry)) return ArchiveEntry::Kind::hard_link;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      return ArchiveEntry::Kind::file;
    case AE_IFDIR:
      return ArchiveEntry::Kind::folder;
    case AE_IFLNK:
      return ArchiveEntry::Kind::symlink;
    default:
      return shell::Unexpected{std::string("entry ") + archive_entry_pathname(entry) +
                               " is no file, folder or link"};
  }
}

shell::Expected<ArchiveEntry> entry_of(archive_entry* header) {
  const auto kind = kind_of(header);
  if (!kind) return shell::Unexpected{kind.error()};
  ArchiveEntry entry;
  entry.kind = *kind;
  // The name as recorded, whatever the locale: archive_entry_pathname gives
  // the stored bytes where a conversion to the locale's charset fails.
  const char* path = archive_entry_pathname(header);
  entry.path = path ? path : "";
  if (entry.kind == ArchiveEntry::Kind::hard_link) {
    entry.link_target = archive_entry_hardlink(header);
  } else if (entry.kind == ArchiveEntry::Kind::symlink) {
    const char* target = archive_entry_symlink(header);
    entry.link_target = target ? target : "";
  }
  entry.mode = archive_entry_mode(header) & 07777;
  entry.has_mtime = archive_entry_mtime_is_set(header) != 0;
  entry.mtime = {archive_entry_mtime(header), archive_entry_mtime_nsec(header)};
  if (archive_entry_size_is_set(header)) {
    entry.size = static_cast<std::size_t>(archive_entry_size(header));
  }
  return entry;
}

}  // namespace

void ArchiveReader::Free::operator()(archive* reader) const {
  archive_read_free(reader);
}

shell::Expected<ArchiveReader> ArchiveReader::open(std::string_view tar) {
  std::unique_ptr<archive, Free> reader(archive_read_new());
  // Only tar, and no decompression: anything else, an HTML page or a tar
  // compressed twice in particular, is refused instead of being read by some
  // other format's rules.
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), tar.data(), tar.size()) != ARCHIVE_OK) {
    return shell::Unexpected{reason(reader.get(), "not a tar archive")};
  }
  return ArchiveReader(std::move(reader));
}

shell::Expected<std::optional<ArchiveEntry>> ArchiveReader::next() {
  archive_entry* header = nullptr;
  const int status = archive_read_next_header(reader_.get(), &header);
  if (status == ARCHIVE_EOF) return std::optional<ArchiveEntry>();
  // A warning is a name that the locale cannot show; the name is still read.
  if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
    return shell::Unexpected{reason(reader_.get(), "damaged archive")};
  }
  auto entry = entry_of(header);
  if (!entry) return shell::Unexpected{entry.error()};
  return std::optional<ArchiveEntry>(std::move(entry).value());
}

std::optional<std::string> ArchiveReader::read_content(const BlockSink& write) {
  while (true) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader_.get(), &block, &size, &offset);
    if (status == ARCHIVE_EOF) return std::nullopt;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return reason(reader_.get(), "damaged content");
    }
    if (!write(std::string_view(static_cast<const char*>(block), size),
               static_cast<std::size_t>(offset))) {
      return "cannot write the content";
    }
  }
}

}  // namespace commands::plugin
