/*
 * Percent-encodes bytes by the URL standard's percent-encode sets. Each byte is tested on its own,
 * so a multibyte UTF-8 character becomes one escape per byte.
 */
#include "shell/scope/url/percent_encode_sets.h"

namespace shell::url {
namespace {

// Every byte above 0x7E counts as a member, so 0x7F and every byte of a multibyte UTF-8 sequence
// is encoded by every set.
bool in_c0_control_set(unsigned char c) {
  return c < 0x20 || c > 0x7E;
}

bool in_set(unsigned char c, PercentEncodeSet set) {
  if (in_c0_control_set(c)) return true;
  const auto any_of = [c](std::string_view chars) { return chars.find(c) != std::string::npos; };
  switch (set) {
    case PercentEncodeSet::kC0Control:
      return false;
    case PercentEncodeSet::kFragment:
      return any_of(" \"<>`");
    case PercentEncodeSet::kQuery:
      return any_of(" \"#<>");
    case PercentEncodeSet::kSpecialQuery:
      return any_of(" \"#<>'");
    case PercentEncodeSet::kPath:
      return any_of(" \"#<>?^`{}");
    case PercentEncodeSet::kUserinfo:
      return any_of(" \"#<>?^`{}/:;=@[\\]|");
  }
  return false;
}

}  // namespace

void append_percent_encoded(std::string& out, unsigned char c, PercentEncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  // Uppercase hex, high nibble first: byte 0xE9 becomes "%E9".
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

std::string percent_encode(std::string_view utf8, PercentEncodeSet set) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) append_percent_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

}  // namespace shell::url
