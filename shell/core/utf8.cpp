/*
 * Decodes and checks UTF-8 under the limits of RFC 3629, skips runs of ASCII a word at a time, and
 * rebuilds invalid text with replacement characters. is_valid_utf8 and utf8_lossy both step
 * through the text by the length that decode_utf8_sequence reports.
 */
#include "shell/core/utf8.h"

#include <cstdint>
#include <cstring>

namespace shell {

Utf8Sequence decode_utf8_sequence(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t value;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  // Leads 0xC0 and 0xC1 could only start overlong forms, and 0x80–0xBF are continuation bytes, so
  // these fall through to the empty result.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return {};
  }
  if (s.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {};
    // Each continuation byte adds six bits: for C3 A9 the value starts at 0x03, then (0x03 << 6) |
    // 0x29 = 0xE9.
    value = (value << 6) | (b & 0x3F);
  }
  return {value, length};
}

bool is_valid_utf8(std::string_view s) {
  while (!s.empty()) {
    // Show files are mostly ASCII: eight bytes at a time while no high bit is set.
    std::uint64_t block;
    if (s.size() >= sizeof block) {
      // memcpy loads the eight bytes without needing alignment; the mask tests the high bit of
      // each byte.
      std::memcpy(&block, s.data(), sizeof block);
      if ((block & 0x8080808080808080ULL) == 0) {
        s.remove_prefix(sizeof block);
        continue;
      }
    }
    const auto len = utf8_sequence_length(s);
    if (len == 0) return false;
    s.remove_prefix(len);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto len = utf8_sequence_length(bytes);
    // Only one byte is replaced before decoding restarts, so a cut sequence E2 82 becomes two
    // U+FFFD.
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, len));
      bytes.remove_prefix(len);
    }
  }
  return out;
}

}  // namespace shell
