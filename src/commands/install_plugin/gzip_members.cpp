#include "src/commands/install_plugin/gzip_members.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "src/commands/file_descriptor.h"

namespace commands::plugin {
namespace {

struct Stream {
  z_stream zlib{};
  bool ready = false;
  ~Stream() {
    if (ready) inflateEnd(&zlib);
  }
};

// zlib counts in 32 bits: larger spans go in steps.
constexpr std::size_t kStep = std::size_t{1} << 30;

// Every gzip member of `gzip` one after the other into `out`, until `room`
// is full: the number of bytes written. What follows the last member is
// ignored, as gzip does.
shell::Expected<std::size_t> inflate_members(std::string_view gzip, char* out, std::size_t room) {
  Stream stream;
  // 16 + the largest window: gzip framing only, its CRC and length checked.
  if (inflateInit2(&stream.zlib, 16 + MAX_WBITS) != Z_OK) {
    return shell::Unexpected{"cannot decompress the archive"};
  }
  stream.ready = true;
  z_stream& z = stream.zlib;
  std::size_t written = 0;
  bool first_member = true;
  while (true) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
    z.avail_in = static_cast<uInt>(std::min(gzip.size(), kStep));
    z.next_out = reinterpret_cast<Bytef*>(out + written);
    z.avail_out = static_cast<uInt>(std::min(room - written, kStep));
    const int status = inflate(&z, Z_NO_FLUSH);
    gzip.remove_prefix(reinterpret_cast<const char*>(z.next_in) - gzip.data());
    written = reinterpret_cast<char*>(z.next_out) - out;
    if (status == Z_STREAM_END) {
      if (!gzip.starts_with("\x1f\x8b")) return written;
      inflateReset(&z);
      first_member = false;
      continue;
    }
    if (status == Z_OK) continue;
    if (status == Z_BUF_ERROR && written == room) return written;  // too large: refused after
    if (status == Z_BUF_ERROR && gzip.empty()) {
      return shell::Unexpected{"damaged archive: the archive ends before its end"};
    }
    const std::string what = z.msg ? z.msg : "cannot decompress";
    if (first_member && written == 0) {
      return shell::Unexpected{"not a gzip-compressed tar archive: " + what};
    }
    return shell::Unexpected{"damaged archive: " + what};
  }
}

}  // namespace

void UnmapArchiveMemory::operator()(char* memory) const {
  ::munmap(memory, length);
}

shell::Expected<UnpackedTar> unpack_gzip_members(std::string_view gzip, std::size_t max_unpacked) {
  UnpackedTar unpacked;
  // Address space for one byte more than the most the tar may hold, so that
  // a tar of exactly that size still fits; only what is written is taken.
  // Whole large pages of it, which the system then places on their bounds.
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  const std::size_t room = max_unpacked + 1;
  const std::size_t length = (room + kLargePage - 1) / kLargePage * kLargePage;
  void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) {
    return shell::Unexpected{"no memory for the decompressed archive: " + os_error_text(errno)};
  }
  unpacked.memory_ = std::unique_ptr<char, UnmapArchiveMemory>(static_cast<char*>(memory),
                                                               UnmapArchiveMemory{length});
  // Large pages where the system has them: a page fault for every 4 KiB
  // of tens of MiB costs more than decompressing them.
  ::madvise(memory, length, MADV_HUGEPAGE);
  auto size = inflate_members(gzip, unpacked.memory_.get(), room);
  if (!size) return shell::Unexpected{size.error()};
  if (*size > max_unpacked) {
    return shell::Unexpected{"the archive unpacks to more than " +
                             std::to_string(max_unpacked >> 20) + " MiB"};
  }
  unpacked.size_ = *size;
  return unpacked;
}

}  // namespace commands::plugin
