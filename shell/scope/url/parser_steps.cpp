/*
 * Small text steps for URL parsing: dropping tab and newline bytes, recognising dot segments
 * written plainly or percent-encoded, and reading a port number.
 */
#include "shell/scope/url/parser_steps.h"

#include <algorithm>

#include "shell/scope/url/text.h"

namespace shell::url {

std::string strip_tab_and_newline(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

bool is_single_dot(std::string_view s) {
  return s == "." || ascii_lowercase(s) == "%2e";
}

bool is_double_dot(std::string_view s) {
  const std::string lower = ascii_lowercase(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

std::optional<std::uint16_t> parse_port_number(std::string_view digits) {
  // find_first_not_of gives npos for an empty or all-zero run, so min clamps it to the size; e.g.
  // "000080" keeps "80", and "000" keeps "", which reads as port 0.
  const std::size_t first_significant = std::min(digits.find_first_not_of('0'), digits.size());
  digits.remove_prefix(first_significant);
  // Six or more significant digits always exceed 65535, and stopping here keeps the unsigned sum
  // below overflow.
  if (digits.size() > 5) return std::nullopt;
  unsigned number = 0;
  for (char digit : digits) number = number * 10 + static_cast<unsigned>(digit - '0');
  if (number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

}  // namespace shell::url
