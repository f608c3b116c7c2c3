/*
 * Resolves a path the way the kernel would, checking each prefix with lstat and readlink.
 * Components wait in a deque and move one at a time onto a stack of resolved components. A link's
 * target is spliced in front of the components still waiting. "." and ".." act on the resolved
 * stack as they arrive, so a ".." after a link steps up from the link's target rather than from
 * the link. Components that do not exist are not links, so they stay as written.
 */
#include "shell/scope/fs/path_resolution.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <vector>

namespace shell::scope::fs {
namespace {

// The kernel's own limit on links followed in one lookup (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

// Drops the empty components that repeated or trailing slashes leave. The parts are collected
// first so that an insert at the front keeps their order: "a//b/" put in front of [c] gives [a, b,
// c].
void split_into(std::string_view path, std::deque<std::string>& components, bool at_front) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (at_front) {
    components.insert(components.begin(), parts.begin(), parts.end());
  } else {
    components.insert(components.end(), parts.begin(), parts.end());
  }
}

// An empty stack is the root. Otherwise each component is prefixed with "/", so [a, b] gives
// "/a/b".
std::string joined(const std::vector<std::string>& components) {
  if (components.empty()) return "/";
  std::string path;
  for (const auto& component : components) path += "/" + component;
  return path;
}

// Gives nothing when lstat fails, as for a missing entry, or when the entry is not a link. The
// buffer is one byte larger than st_size, so a read that fills it means the target may have been
// cut short. readlink adds no NUL, so the string is trimmed to the length it returns.
std::optional<std::string> link_target(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
  std::string target(static_cast<size_t>(status.st_size) + 1, '\0');
  while (true) {
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);  // the link changed size since lstat
  }
}

// The path that `resolved` and then `pending` name, "." and ".." applied as written.
std::string as_written(std::vector<std::string> resolved, const std::deque<std::string>& pending) {
  for (const auto& component : pending) {
    if (component == "..") {
      if (!resolved.empty()) resolved.pop_back();
    } else if (component != ".") {
      resolved.push_back(component);
    }
  }
  return joined(resolved);
}

bool fail(std::string* error, const char* message) {
  if (error) *error = message;
  return false;
}

}  // namespace

std::optional<std::string> resolve_path(std::string_view path, std::string_view base_directory,
                                        std::string* error, std::vector<std::string>* way) {
  // lstat and readlink take C strings, where an embedded NUL would silently cut the path short.
  if (path.find('\0') != std::string_view::npos ||
      base_directory.find('\0') != std::string_view::npos) {
    fail(error, "path contains a NUL character");
    return std::nullopt;
  }
  std::deque<std::string> pending;
  // An absolute path ignores base_directory altogether.
  if (!path.starts_with('/')) {
    if (!base_directory.starts_with('/')) {
      fail(error, "relative path without an absolute base directory");
      return std::nullopt;
    }
    split_into(base_directory, pending, false);
  }
  split_into(path, pending, false);

  std::vector<std::string> resolved;
  if (way) way->push_back(as_written(resolved, pending));
  int links = 0;
  while (!pending.empty()) {
    std::string component = std::move(pending.front());
    pending.pop_front();
    if (component == ".") continue;
    if (component == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(component));
    // Every prefix is looked up, not only the full path, so a link anywhere along the path is
    // followed.
    const auto target = link_target(joined(resolved));
    if (!target) continue;
    // The count covers the whole resolution, so a loop such as a -> b -> a fails when the 41st
    // link is reached.
    if (++links > kMaxLinks) {
      fail(error, "too many levels of symbolic links");
      return std::nullopt;
    }
    // The link's own name is dropped. An absolute target restarts from the root, and a relative
    // one continues from the link's folder. For example, /x/l -> ../y leaves [x] with [.., y]
    // pending, which resolves to /y.
    resolved.pop_back();
    if (target->starts_with('/')) resolved.clear();
    split_into(*target, pending, true);
    if (way) way->push_back(as_written(resolved, pending));
  }
  return joined(resolved);
}

}  // namespace shell::scope::fs
