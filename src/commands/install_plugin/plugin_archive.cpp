/*
 * Decompresses the download within a size cap, then walks every tar header, so that each entry is
 * read whole and each link is checked against the others. Only after that is a CheckedArchive
 * made, holding the decompressed tar.
 */
#include "src/commands/install_plugin/plugin_archive.h"

#include "src/commands/install_plugin/archive_links.h"
#include "src/commands/install_plugin/tar_reader.h"

namespace commands::plugin {

shell::Expected<CheckedArchive> check_plugin_archive(std::string_view bytes,
                                                     std::size_t max_unpacked) {
  auto unpacked = unpack_gzip_members(bytes, max_unpacked);
  if (!unpacked) return shell::Unexpected{unpacked.error()};
  auto reader = ArchiveReader::open(unpacked->bytes());
  if (!reader) return shell::Unexpected{reader.error()};
  ArchiveLinks links;
  while (true) {
    // Moving to the next header checks that the content before it is whole.
    auto entry = reader.value().next();
    if (!entry) return shell::Unexpected{entry.error()};
    if (!*entry) break;
    if (auto outside = links.add(**entry)) return shell::Unexpected{*outside};
  }
  // A second pass over the links, now that every entry the archive makes is known.
  if (auto outside = links.recheck()) return shell::Unexpected{*outside};
  return CheckedArchive(std::move(unpacked).value());
}

}  // namespace commands::plugin
