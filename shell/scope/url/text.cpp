#include "scope/url/text.h"

#include <array>
#include <utility>

namespace shell::url {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at text[i], or 0 when ill-formed.
std::size_t sequence_length(std::string_view text, std::size_t i, char32_t& out) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  out = value;
  return length;
}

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
  return (c >= 0x0300 && c <= 0x036F) || c == 0x00B7 || c == 0x203F || c == 0x2040 ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

}  // namespace

std::u32string to_code_points(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const std::size_t length = sequence_length(utf8, i, c);
    out.push_back(length == 0 ? kReplacement : c);
    i += length == 0 ? 1 : length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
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
  return to_utf8(to_code_points(utf8));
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
  for (char& c : out) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace shell::url
