#include "shell/services/persisted_scope/persisted_scope.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "shell/core/json_text.h"
#include "shell/core/percent_encoding.h"
#include "shell/core/replace_file.h"
#include "shell/core/utf8.h"

namespace shell::services {
namespace {

using scope::fs::FolderDepth;
using Json = nlohmann::json;

constexpr int kFormatVersion = 1;
// Far beyond any real list of picked files; a larger file is not ours.
constexpr std::uintmax_t kMaxFileSize = 16 * 1024 * 1024;

// Paths are bytes but JSON text is UTF-8: "%" and every byte that is not part of a
// valid UTF-8 sequence are written as "%XX".
std::string encode_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (size_t i = 0; i < text.size();) {
    const size_t length = utf8_sequence_length(text.substr(i));
    if (length == 0 || text[i] == '%') {
      const auto byte = static_cast<unsigned char>(text[i]);
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
      ++i;
    } else {
      encoded.append(text.substr(i, length));
      i += length;
    }
  }
  return encoded;
}

// The reverse of encode_text, which writes upper-case digits only.
std::optional<std::string> decode_text(std::string_view text) {
  return percent_decode_strict(text, HexDigitCase::kUpperOnly);
}

std::vector<std::string> encode_all(const std::vector<std::string>& texts) {
  std::vector<std::string> encoded;
  for (const auto& text : texts) encoded.push_back(encode_text(text));
  return encoded;
}

// One stored pattern taken apart: the literal path and how it was admitted.
struct StoredAdmission {
  std::string path;
  std::optional<FolderDepth> depth;  // nothing: a single file
};

// The kind is read from the escaped pattern, before escapes are undone, so that a
// file whose name ends in "*" (stored as "[*]") stays a file.
std::optional<StoredAdmission> parse_pattern(std::string_view pattern) {
  StoredAdmission admission;
  if (pattern.ends_with("/**")) {
    admission.depth = FolderDepth::recursive;
    pattern.remove_suffix(3);
  } else if (pattern.ends_with("/*")) {
    admission.depth = FolderDepth::direct_entries;
    pattern.remove_suffix(2);
  }
  auto literal = scope::unescape_glob(pattern);
  if (!literal) return std::nullopt;
  if (literal->empty() && admission.depth) *literal = "/";
  if (!literal->starts_with('/')) return std::nullopt;
  admission.path = std::move(*literal);
  return admission;
}

std::optional<std::vector<StoredAdmission>> parse_list(const Json& document, const char* key) {
  const auto found = document.find(key);
  if (found == document.end() || !found->is_array()) return std::nullopt;
  std::vector<StoredAdmission> admissions;
  for (const auto& item : *found) {
    if (!item.is_string()) return std::nullopt;
    const auto pattern = decode_text(item.get_ref<const std::string&>());
    if (!pattern) return std::nullopt;
    auto admission = parse_pattern(*pattern);
    if (!admission) return std::nullopt;
    admissions.push_back(std::move(*admission));
  }
  return admissions;
}

std::optional<std::string> read_small_file(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxFileSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string content(static_cast<size_t>(size), '\0');
  if (!in.read(content.data(), static_cast<std::streamsize>(content.size()))) return std::nullopt;
  return content;
}

}  // namespace

PersistedScope::PersistedScope(scope::fs::FileSystemScope& scope, std::string data_directory)
    : scope_(scope),
      data_directory_(std::move(data_directory)),
      file_path_(data_directory_ + "/" + std::string(kPersistedScopeFileName)) {}

PersistedScope::~PersistedScope() {
  if (listener_) scope_.remove_change_listener(*listener_);
}

void PersistedScope::start() {
  scope_.forbid_file(file_path_);
  const auto stored = read_small_file(file_path_);
  if (stored) restore(*stored);
  if (!listener_) listener_ = scope_.add_change_listener([this] { write_file(); });
  // Most starts find the file as the last run left it; a rewrite would wait for
  // the disk at every start.
  write_file(stored);
}

// All or nothing: one bad entry means the file is not ours to trust.
void PersistedScope::restore(const std::string& content) {
  const auto parsed = parse_json_text(content);
  if (!parsed || !parsed->is_object()) return;
  const Json& document = *parsed;
  const auto version = document.find("version");
  if (version == document.end() || *version != kFormatVersion) return;
  const auto allowed = parse_list(document, "allowed");
  const auto forbidden = parse_list(document, "forbidden");
  if (!allowed || !forbidden) return;
  for (const auto& admission : *allowed) {
    if (admission.depth) {
      scope_.allow_folder(admission.path, *admission.depth);
    } else {
      scope_.allow_file(admission.path);
    }
  }
  for (const auto& admission : *forbidden) {
    if (admission.depth) {
      scope_.forbid_folder(admission.path, *admission.depth);
    } else {
      scope_.forbid_file(admission.path);
    }
  }
}

bool PersistedScope::write_file() {
  return write_file(std::nullopt);
}

bool PersistedScope::write_file(const std::optional<std::string>& stored) {
  // The snapshot is taken under the lock, so the last write holds the newest state.
  std::lock_guard lock(write_mutex_);
  const auto patterns = scope_.runtime_patterns();
  const Json document{
      {"version", kFormatVersion},
      {"allowed", encode_all(patterns.allowed)},
      {"forbidden", encode_all(patterns.forbidden)},
  };
  const std::string text = document.dump();
  if (stored == text) return true;
  std::error_code error;
  std::filesystem::create_directories(data_directory_, error);
  return !replace_file(file_path_, text);
}

}  // namespace shell::services
