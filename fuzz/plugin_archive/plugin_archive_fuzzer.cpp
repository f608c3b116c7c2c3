// The plugin archive is downloaded from the release host and checked before
// anything is written: neither its gzip members nor its tar (headers, pax and
// GNU long names, links) may crash the check or the reader that the
// extraction then runs over an archive it let through.
//
// The first byte chooses what the rest is: 0, the download itself; anything
// else, a tar that is gzip-compressed here first, its header checksums set
// right, so that mutations reach the tar reader and the links' containment
// past the checksums of gzip and tar.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "src/commands/install_plugin/archive_links.h"
#include "src/commands/install_plugin/plugin_archive.h"
#include "src/commands/install_plugin/tar_reader.h"

namespace {

// Small enough that a gzip bomb among the inputs is refused quickly.
constexpr std::size_t kMaxUnpacked = std::size_t{16} << 20;

// Sets the checksum of every block that reads as a ustar header (its magic at
// offset 257) to what its bytes add up to, the checksum field taken as blanks.
void set_header_checksums(std::string& tar) {
  constexpr std::size_t kBlock = 512, kSum = 148, kSumLength = 8;
  for (std::size_t at = 0; at + kBlock <= tar.size(); at += kBlock) {
    if (tar.compare(at + 257, 5, "ustar") != 0) continue;
    tar.replace(at + kSum, kSumLength, kSumLength, ' ');
    unsigned sum = 0;
    for (std::size_t i = at; i < at + kBlock; ++i) sum += static_cast<unsigned char>(tar[i]);
    char field[kSumLength + 1];
    std::snprintf(field, sizeof field, "%06o", sum & 0777777);
    tar.replace(at + kSum, 6, field, 6);
    tar[at + kSum + 6] = '\0';
  }
}

std::string gzip_compressed(std::string_view tar) {
  z_stream stream{};
  // 16 + the largest window: gzip framing.
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return {};
  }
  std::string out(deflateBound(&stream, tar.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tar.data()));
  stream.avail_in = static_cast<uInt>(tar.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(status == Z_STREAM_END ? stream.total_out : 0);
  deflateEnd(&stream);
  return out;
}

// What the extraction does with a checked archive: every entry's path split
// and its content read block by block.
void read_through(const commands::plugin::CheckedArchive& checked) {
  auto reader = commands::plugin::ArchiveReader::open(checked.tar());
  if (!reader) return;
  while (true) {
    auto entry = reader.value().next();
    if (!entry || !*entry) return;
    (void)commands::plugin::entry_path_parts((*entry)->path);
    (void)commands::plugin::entry_path_parts((*entry)->link_target);
    if ((*entry)->kind != commands::plugin::ArchiveEntry::Kind::file) continue;
    (void)reader.value().read_content([](std::string_view, std::size_t) { return true; });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string download(rest);
  if (data[0] != 0) {
    set_header_checksums(download);
    download = gzip_compressed(download);
  }
  if (auto checked = commands::plugin::check_plugin_archive(download, kMaxUnpacked)) {
    read_through(*checked);
  }
  return 0;
}
