// A store's file: one JSON object, written pretty-printed.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/expected.h"

namespace shell::store {

struct StoreFileContent {
  nlohmann::json values = nlohmann::json::object();
  // The bytes of a file that held no JSON object; kept so that replacing the
  // file does not lose what the operator had in it.
  std::optional<std::string> unreadable;
};

// What the file holds. A missing or unreadable file, or one that does not hold
// a JSON object (nesting too deep included), gives an empty store: a store
// always opens.
StoreFileContent read_store_file(const std::string& path);

// The text of the file: two-space indent, UTF-8 as is, "{}" when empty, no
// final newline.
std::string format_store(const nlohmann::json& values);

// Replaces the file with `values` (missing folders are created first), never
// leaving it half written.
std::optional<std::string> write_store_file(const std::string& path, const nlohmann::json& values);

// Where the file that a page names lives: a relative path below the data
// directory, "." and empty parts dropped. Absolute paths and ".." parts are
// refused, so that a store never writes outside the data directory.
Expected<std::string> resolve_store_path(std::string_view data_dir, std::string_view path);

}  // namespace shell::store
