/*
 * Reads, writes and locates a store's JSON file. Reading never fails: anything that is not a JSON
 * object becomes an empty store, with the raw bytes kept aside. Writing creates the folder first,
 * then replaces the whole file through replace_file. Path resolution walks the page's relative
 * path part by part and appends each part to the data directory.
 */
#include "shell/services/store/store_file.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "shell/core/json_text.h"
#include "shell/core/replace_file.h"

namespace shell::store {

StoreFileContent read_store_file(const std::string& path) {
  StoreFileContent content;
  std::ifstream in(path, std::ios::binary);
  if (!in) return content;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A read error partway through gives an empty store with nothing kept aside, unlike a parse
  // failure, which keeps the bytes.
  if (in.bad()) return content;
  auto parsed = parse_json_text(bytes.str());
  if (parsed && parsed->is_object()) {
    content.values = std::move(parsed).value();
  } else {
    content.unreadable = bytes.str();
  }
  return content;
}

std::string format_store(const nlohmann::json& values) {
  return values.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> write_store_file(const std::string& path, const nlohmann::json& values) {
  // The folder is everything before the last '/'. For "/data/app/a/b.json" it is "/data/app/a",
  // created with owner-only permissions.
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!folder.empty() && g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return "cannot create the folder " + folder + ": " + std::strerror(errno);
  }
  return replace_file(path, format_store(values));
}

Expected<std::string> resolve_store_path(std::string_view data_dir, std::string_view path) {
  const auto refuse = [&] {
    return Unexpected{"the store path must name a file inside the application data directory: " +
                      std::string(path)};
  };
  if (path.empty() || path.starts_with('/')) return refuse();
  std::string resolved(data_dir);
  bool named = false;
  // The loop runs while start <= path.size() so that the part after the last '/' is still taken.
  // For example, "a/./b" with data dir "/d": "a" is appended, "." is skipped, then "b" is taken
  // when find returns npos, giving "/d/a/b".
  for (std::size_t start = 0; start <= path.size();) {
    const auto end = std::min(path.find('/', start), path.size());
    const auto part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return refuse();
    resolved += '/';
    resolved += part;
    named = true;
  }
  // A path made only of empty and "." parts names nothing. A trailing '/' names a folder rather
  // than a file.
  if (!named || path.ends_with('/')) return refuse();
  return resolved;
}

}  // namespace shell::store
