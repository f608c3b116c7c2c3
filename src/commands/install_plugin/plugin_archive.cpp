#include "src/commands/install_plugin/plugin_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "src/commands/file_descriptor.h"

namespace commands::plugin {
namespace {

using Parts = std::vector<std::string>;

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

std::string joined(const Parts& parts) {
  std::string path;
  for (const std::string& part : parts) {
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

// A symbolic link's text split at "/", "." and ".." kept for the walk.
Parts link_text_parts(std::string_view text) {
  Parts parts;
  while (true) {
    const auto slash = text.find('/');
    parts.emplace_back(text.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    text.remove_prefix(slash + 1);
  }
}

std::string leads_outside(const std::string& path) {
  return path + ": a link that leads outside the plugins folder";
}

// The symbolic links and files that the entries read so far leave below
// "plugins", where the extraction will have written them: enough to resolve
// every path as the kernel will resolve it then, links on the way included.
class ArchiveLinks {
 public:
  // Nothing, or why `entry` leads outside "plugins" as things then stand.
  std::optional<std::string> add(const ArchiveEntry& entry) {
    auto parts = entry_path_parts(entry.path);
    if (!parts || parts->empty()) return std::nullopt;  // the extraction skips it
    const std::string name = parts->back();
    parts->pop_back();
    int hops = 0;
    auto place = resolve({}, *parts, true, hops);
    if (!place) return leads_outside(entry.path);
    const Parts folder = *place;
    place->push_back(name);
    const std::string key = joined(*place);
    switch (entry.kind) {
      case ArchiveEntry::Kind::folder:
        // The extraction goes into a link that stands at a folder's path.
        if (!resolve(folder, {name}, true, hops)) return leads_outside(entry.path);
        return std::nullopt;
      case ArchiveEntry::Kind::file:
        add_file(key);
        return std::nullopt;
      case ArchiveEntry::Kind::symlink:
        return add_link(key, {folder, entry.link_target}, entry.path);
      case ArchiveEntry::Kind::hard_link:
        return add_hard_link(key, folder, entry);
    }
    return std::nullopt;
  }

  // Nothing, or a link that the entries after it have made lead outside: a
  // link to "b/.." stays inside until "b" becomes a link to ".".
  std::optional<std::string> recheck() const {
    for (const auto& [path, link] : links_) {
      int hops = 0;
      if (!resolve_link(link, hops)) return leads_outside(path);
    }
    return std::nullopt;
  }

 private:
  struct Link {
    Parts folder;  // where it stands, every link on the way there resolved
    std::string text;
  };
  static constexpr int kMaxHops = 40;  // the kernel's limit of links in one path

  void add_file(const std::string& key) {
    links_.erase(key);  // a link in a file's place is removed, not followed
    files_.insert(key);
  }

  std::optional<std::string> add_link(const std::string& key, Link link, const std::string& path) {
    int hops = 0;
    if (!resolve_link(link, hops)) return leads_outside(path);
    files_.erase(key);
    links_.insert_or_assign(key, std::move(link));
    return std::nullopt;
  }

  // A hard link names an entry before it by its path below "plugins"; a hard
  // link to a symbolic link is that link again, read from its new place.
  std::optional<std::string> add_hard_link(const std::string& key, const Parts& folder,
                                           const ArchiveEntry& entry) {
    auto target = entry_path_parts(entry.link_target);
    if (!target || target->empty()) return leads_outside(entry.path);
    const std::string name = target->back();
    target->pop_back();
    int hops = 0;
    auto place = resolve({}, *target, true, hops);
    if (!place) return leads_outside(entry.path);
    place->push_back(name);
    const std::string target_key = joined(*place);
    if (const auto link = links_.find(target_key); link != links_.end()) {
      return add_link(key, {folder, link->second.text}, entry.path);
    }
    if (!files_.contains(target_key)) {
      return entry.path + ": a hard link to " + entry.link_target +
             ", which the archive does not hold before it";
    }
    add_file(key);
    return std::nullopt;
  }

  std::optional<Parts> resolve_link(const Link& link, int& hops) const {
    if (link.text.empty() || link.text.starts_with('/')) return std::nullopt;
    return resolve(link.folder, link_text_parts(link.text), true, hops);
  }

  // The path that `parts` name from the folder `from`, with every link on the
  // way followed (the last part's only when `follow_last`); nothing when the
  // walk leaves "plugins" or goes through too many links.
  std::optional<Parts> resolve(Parts from, const Parts& parts, bool follow_last, int& hops) const {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (from.empty()) return std::nullopt;
        from.pop_back();
        continue;
      }
      from.push_back(part);
      if (links_.empty() || (!follow_last && i + 1 == parts.size())) continue;
      const auto link = links_.find(joined(from));
      if (link == links_.end()) continue;
      if (++hops > kMaxHops) return std::nullopt;
      auto target = resolve_link(link->second, hops);
      if (!target) return std::nullopt;
      from = std::move(*target);
    }
    return from;
  }

  std::map<std::string, Link> links_;
  std::set<std::string> files_;
};

}  // namespace

std::optional<std::vector<std::string>> entry_path_parts(std::string_view path) {
  Parts parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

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

void UnmapArchiveMemory::operator()(char* memory) const {
  ::munmap(memory, length);
}

// Decompresses the download into memory of its own, once.
class ArchiveUnpacker {
 public:
  static shell::Expected<CheckedArchive> unpack(std::string_view gzip, std::size_t max_unpacked) {
    CheckedArchive unpacked;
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

 private:
  struct Stream {
    z_stream zlib{};
    bool ready = false;
    ~Stream() {
      if (ready) inflateEnd(&zlib);
    }
  };

  // zlib counts in 32 bits: larger spans go in steps.
  static constexpr std::size_t kStep = std::size_t{1} << 30;

  // Every gzip member of `gzip` one after the other into `out`, until `room`
  // is full: the number of bytes written. What follows the last member is
  // ignored, as gzip does.
  static shell::Expected<std::size_t> inflate_members(std::string_view gzip, char* out,
                                                      std::size_t room) {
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
      if (status == Z_BUF_ERROR && written == room) return written;  // too large: refused above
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
};

shell::Expected<CheckedArchive> check_plugin_archive(std::string_view bytes,
                                                     std::size_t max_unpacked) {
  auto unpacked = ArchiveUnpacker::unpack(bytes, max_unpacked);
  if (!unpacked) return unpacked;
  auto reader = ArchiveReader::open(unpacked->tar());
  if (!reader) return shell::Unexpected{reader.error()};
  ArchiveLinks links;
  while (true) {
    // Moving to the next header checks that the content before it is whole.
    auto entry = reader.value().next();
    if (!entry) return shell::Unexpected{entry.error()};
    if (!*entry) break;
    if (auto outside = links.add(**entry)) return shell::Unexpected{*outside};
  }
  if (auto outside = links.recheck()) return shell::Unexpected{*outside};
  return unpacked;
}

}  // namespace commands::plugin
