// The gzip members of a download decompressed once, into memory of their own.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "shell/core/expected.h"

namespace commands::plugin {

// Gives back memory mapped for a decompressed archive.
struct UnmapArchiveMemory {
  std::size_t length = 0;
  void operator()(char* memory) const;
};

// What the gzip members of a download decompress to, held in mapped memory.
class UnpackedTar {
 public:
  std::string_view bytes() const { return {memory_.get(), size_}; }

 private:
  friend shell::Expected<UnpackedTar> unpack_gzip_members(std::string_view, std::size_t);
  std::unique_ptr<char, UnmapArchiveMemory> memory_;
  std::size_t size_ = 0;
};

// Every gzip member of `gzip` one after the other, when they hold at most
// `max_unpacked` bytes; otherwise what is wrong with them (no gzip at all, a
// damaged or cut-off member, too much). What follows the last member is
// ignored, as gzip does.
shell::Expected<UnpackedTar> unpack_gzip_members(std::string_view gzip, std::size_t max_unpacked);

}  // namespace commands::plugin
