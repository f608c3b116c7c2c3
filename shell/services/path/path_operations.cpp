/*
 * Path arithmetic on strings alone. `join` normalises its segments into one path, and `extname`
 * and `basename` both work on the last component found by `last_component`.
 */
#include "shell/services/path/path_operations.h"

namespace shell::path {
namespace {

// Trailing slashes are trimmed, but a lone "/" is kept and has no component. For example,
// "a/b.txt/" gives "b.txt", and both "/" and "" give "".
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path == "/") return {};
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string join(const std::vector<std::string>& segments) {
  bool absolute = false;
  bool first = true;
  std::vector<std::string_view> parts;
  for (const auto& segment : segments) {
    if (segment.empty()) continue;
    // Only the first non-empty segment decides absoluteness, so a later "/b" just continues the
    // path: {"a", "/b"} gives "a/b".
    if (first) absolute = segment.starts_with('/');
    first = false;
    std::string_view rest(segment);
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      const auto part = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part != "..") {
        parts.push_back(part);
      } else if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    }
  }
  std::string joined = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '/';
    joined += parts[i];
  }
  // An empty relative result becomes ".", as in {"a", ".."}; an absolute one is already "/".
  return joined.empty() ? "." : joined;
}

Expected<std::string> extname(std::string_view path) {
  const auto name = last_component(path);
  const auto dot = name.rfind('.');
  // A dot at 0 is a hidden name such as ".bashrc", which has no extension; ".." is excluded
  // because rfind would find its second dot. "archive.tar.gz" gives "gz", and "a." gives "".
  if (name == ".." || dot == std::string_view::npos || dot == 0) return Unexpected{"no extension"};
  return std::string(name.substr(dot + 1));
}

Expected<std::string> basename(std::string_view path, const std::optional<std::string>& suffix) {
  auto name = last_component(path);
  if (name.empty()) return Unexpected{"the path has no last component: " + std::string(path)};
  // The size test keeps a name equal to the suffix: basename("/x/.txt", ".txt") stays ".txt".
  if (suffix && !suffix->empty() && name.size() > suffix->size() && name.ends_with(*suffix)) {
    name.remove_suffix(suffix->size());
  }
  return std::string(name);
}

}  // namespace shell::path
