// Where the entries of a plugin archive land below the folder "plugins", and
// whether a link among them leads outside it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "src/commands/install_plugin/tar_reader.h"

namespace commands::plugin {

// An entry's path below "plugins", split at "/": a leading "/" and "." parts
// dropped. Nothing when a part is "..": such an entry is skipped, and a hard
// link to such a path leads outside.
std::optional<std::vector<std::string>> entry_path_parts(std::string_view path);

// The symbolic links and files that the entries read so far leave below
// "plugins", where the extraction will have written them: enough to resolve
// every path as the kernel will resolve it then, links on the way included.
class ArchiveLinks {
 public:
  // Nothing, or why `entry` leads outside "plugins" as things then stand.
  std::optional<std::string> add(const ArchiveEntry& entry);

  // Nothing, or a link that the entries after it have made lead outside: a
  // link to "b/.." stays inside until "b" becomes a link to ".".
  std::optional<std::string> recheck() const;

 private:
  using Parts = std::vector<std::string>;
  struct Link {
    Parts folder;  // where it stands, every link on the way there resolved
    std::string text;
  };
  static constexpr int kMaxHops = 40;  // the kernel's limit of links in one path

  void add_file(const std::string& key);
  std::optional<std::string> add_link(const std::string& key, Link link, const std::string& path);
  // A hard link names an entry before it by its path below "plugins"; a hard
  // link to a symbolic link is that link again, read from its new place.
  std::optional<std::string> add_hard_link(const std::string& key, const Parts& folder,
                                           const ArchiveEntry& entry);
  std::optional<Parts> resolve_link(const Link& link, int& hops) const;
  // The path that `parts` name from the folder `from`, with every link on the
  // way followed (the last part's only when `follow_last`); nothing when the
  // walk leaves "plugins" or goes through too many links.
  std::optional<Parts> resolve(Parts from, const Parts& parts, bool follow_last, int& hops) const;

  std::map<std::string, Link> links_;
  std::set<std::string> files_;
};

}  // namespace commands::plugin
