#include "commands/install_plugin/plugin_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>

namespace commands::plugin {
namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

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

shell::Expected<ArchiveEntry> read_entry(archive* reader, archive_entry* header) {
  const auto kind = kind_of(header);
  if (!kind) return shell::Unexpected{kind.error()};
  ArchiveEntry entry;
  entry.kind = *kind;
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

  if (entry.kind == ArchiveEntry::Kind::file && archive_entry_size_is_set(header)) {
    entry.data.reserve(static_cast<std::size_t>(archive_entry_size(header)));
  }
  char buffer[64 * 1024];
  while (true) {
    const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) return shell::Unexpected{reason(reader, "cannot read " + entry.path)};
    if (entry.kind == ArchiveEntry::Kind::file)
      entry.data.append(buffer, static_cast<std::size_t>(n));
  }
  return entry;
}

}  // namespace

shell::Expected<PluginArchive> read_plugin_archive(std::string_view bytes) {
  Reader reader(archive_read_new(), archive_read_free);
  // Only gzip, only tar: anything else, an HTML page in particular, is refused
  // here instead of being read by some other format's rules.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return shell::Unexpected{reason(reader.get(), "not a gzip-compressed tar archive")};
  }
  if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) {
    return shell::Unexpected{"not a gzip-compressed tar archive: the tar is not compressed"};
  }

  PluginArchive plugin;
  while (true) {
    archive_entry* header = nullptr;
    const int status = archive_read_next_header(reader.get(), &header);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return shell::Unexpected{reason(reader.get(), "damaged archive")};
    }
    auto entry = read_entry(reader.get(), header);
    if (!entry) return shell::Unexpected{entry.error()};
    plugin.entries.push_back(std::move(entry).value());
  }
  return plugin;
}

}  // namespace commands::plugin
