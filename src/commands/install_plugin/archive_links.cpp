/*
 * Records which paths below "plugins" the extraction will have turned into files or symbolic
 * links, and walks each new path through those links to check that it stays inside. add splits an
 * entry's path, resolves its folder through the links recorded so far, and stores the entry under
 * the resolved key. resolve and resolve_link call each other to follow chains of links, sharing
 * one hop count. Entries must be added in archive order, with recheck run after the last one.
 */
#include "src/commands/install_plugin/archive_links.h"

namespace commands::plugin {
namespace {

using Parts = std::vector<std::string>;

// This builds the key for links_ and files_; the "plugins" folder itself has the empty key.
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
    // For example, "a//../b" gives {"a", "", "..", "b"}; resolve skips the empty part and applies
    // the "..", so the link names "b" beside it.
    parts.emplace_back(text.substr(0, slash));
    if (slash == std::string_view::npos) return parts;
    text.remove_prefix(slash + 1);
  }
}

std::string leads_outside(const std::string& path) {
  return path + ": a link that leads outside the plugins folder";
}

}  // namespace

std::optional<std::vector<std::string>> entry_path_parts(std::string_view path) {
  Parts parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    // One ".." rejects the whole path even where it would stay inside, so "a/../b" is refused.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::optional<std::string> ArchiveLinks::add(const ArchiveEntry& entry) {
  auto parts = entry_path_parts(entry.path);
  if (!parts || parts->empty()) return std::nullopt;  // the extraction skips it
  const std::string name = parts->back();
  parts->pop_back();
  int hops = 0;
  // Only the folder is resolved here, so the key names where the entry really lands; its own name
  // is looked at per kind below.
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

std::optional<std::string> ArchiveLinks::recheck() const {
  for (const auto& [path, link] : links_) {
    int hops = 0;
    // Each link gets a fresh hop count, so one long chain does not count against the next.
    if (!resolve_link(link, hops)) return leads_outside(path);
  }
  return std::nullopt;
}

void ArchiveLinks::add_file(const std::string& key) {
  links_.erase(key);  // a link in a file's place is removed, not followed
  files_.insert(key);
}

std::optional<std::string> ArchiveLinks::add_link(const std::string& key, Link link,
                                                  const std::string& path) {
  int hops = 0;
  if (!resolve_link(link, hops)) return leads_outside(path);
  // A link replaces a file recorded at the same key, just as add_file replaces a link.
  files_.erase(key);
  links_.insert_or_assign(key, std::move(link));
  return std::nullopt;
}

std::optional<std::string> ArchiveLinks::add_hard_link(const std::string& key, const Parts& folder,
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
  // For example, if "p/x" is a link with text "../y", a hard link "q/z" to it becomes a link in
  // "q" with the same text, now resolved from "q".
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

std::optional<Parts> ArchiveLinks::resolve_link(const Link& link, int& hops) const {
  // An empty or absolute link text has no place below "plugins", so it counts as leading outside.
  if (link.text.empty() || link.text.starts_with('/')) return std::nullopt;
  return resolve(link.folder, link_text_parts(link.text), true, hops);
}

std::optional<Parts> ArchiveLinks::resolve(Parts from, const Parts& parts, bool follow_last,
                                           int& hops) const {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the top of "plugins" would leave it.
      if (from.empty()) return std::nullopt;
      from.pop_back();
      continue;
    }
    from.push_back(part);
    if (links_.empty() || (!follow_last && i + 1 == parts.size())) continue;
    const auto link = links_.find(joined(from));
    if (link == links_.end()) continue;
    // Every followed link, across the recursion, adds to the same count; past kMaxHops the path is
    // refused as a loop.
    if (++hops > kMaxHops) return std::nullopt;
    auto target = resolve_link(link->second, hops);
    if (!target) return std::nullopt;
    from = std::move(*target);
  }
  return from;
}

}  // namespace commands::plugin
