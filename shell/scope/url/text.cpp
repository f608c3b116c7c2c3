/*
 * Converts between UTF-8 bytes and code points, replacing ill-formed input with U+FFFD, and
 * classifies identifier code points. Outside ASCII, a code point counts as an identifier code
 * point unless a fixed range table or two wide ranges exclude it.
 */
#include "shell/scope/url/text.h"

#include <array>
#include <utility>

#include "shell/core/utf8.h"

namespace shell::url {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Ranges outside ASCII that hold no identifier code points: Latin-1 and
// general punctuation, symbols, arrows, box drawing, CJK punctuation,
// private use, specials and the emoji planes.
constexpr std::array<std::pair<char32_t, char32_t>, 16> kNonIdentifierRanges{{
    {0x0080, 0x00A9},
    {0x00AB, 0x00B4},
    {0x00B6, 0x00B6},
    {0x00B8, 0x00B9},
    {0x00BB, 0x00BF},
    {0x00D7, 0x00D7},
    {0x00F7, 0x00F7},
    {0x2000, 0x200B},
    {0x200E, 0x203E},
    {0x2041, 0x2053},
    {0x2055, 0x206F},
    {0x2190, 0x2BFF},
    {0x3000, 0x3004},
    {0xD800, 0xF8FF},
    {0xFE30, 0xFE4F},
    {0xFFF0, 0xFFFF},
}};

// Rejects 0x1F000–0x1FAFF and everything from 0xF0000 up before the linear scan of the table; a
// code point that falls in no range is accepted.
bool is_non_ascii_identifier(char32_t c) {
  if (c >= 0x1F000 && c <= 0x1FAFF) return false;
  if (c >= 0xF0000) return false;
  for (const auto& [low, high] : kNonIdentifierRanges) {
    if (c >= low && c <= high) return false;
  }
  return true;
}

// Combining marks and connector punctuation may continue a name, not start it.
bool is_continue_only(char32_t c) {
  // 0x00B7, 0x203F and 0x2040 fall in gaps of kNonIdentifierRanges, so is_non_ascii_identifier
  // accepts them; listing them here keeps them from starting a name while is_identifier_part still
  // takes them.
  return (c >= 0x0300 && c <= 0x036F) || c == 0x00B7 || c == 0x203F || c == 0x2040 ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

}  // namespace

std::u32string to_code_points(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    // A zero length marks an ill-formed sequence: one byte is skipped and U+FFFD emitted, so
    // "a\xFFb" becomes a, U+FFFD, b.
    const auto [code_point, length] = decode_utf8_sequence(utf8);
    out.push_back(length == 0 ? kReplacement : code_point);
    utf8.remove_prefix(length == 0 ? 1 : length);
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Picks the 1- to 4-byte form by range. U+00E9 is below 0x800, so it becomes 0xC3 (0xC0 | 0xE9
  // >> 6) then 0xA9 (0x80 | 0x29).
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

std::string to_scalar_value_string(std::string_view utf8) {
  return utf8_lossy(utf8);
}

bool is_identifier_start(char32_t c) {
  if (c < 0x80) return is_ascii_alpha(c) || c == '$' || c == '_';
  return is_non_ascii_identifier(c) && !is_continue_only(c);
}

bool is_identifier_part(char32_t c) {
  if (c < 0x80) return is_ascii_alphanumeric(c) || c == '$' || c == '_';
  if (c == 0x200C || c == 0x200D) return true;
  return is_non_ascii_identifier(c);
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  // Only A–Z change; bytes of multibyte sequences are left as they are.
  for (char& c : out) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace shell::url
