#include "shell/scope/url/state_override.h"

#include <vector>

#include "shell/scope/url/host.h"
#include "shell/scope/url/parser_steps.h"
#include "shell/scope/url/percent_encode_sets.h"
#include "shell/scope/url/text.h"
#include "shell/scope/url/url.h"

namespace shell::url::component {

std::optional<std::string> scheme(std::string_view value) {
  // The scheme start and scheme states; the text ends at the first ":".
  const std::string input = strip_tab_and_newline(value);
  const std::string_view name = std::string_view(input).substr(0, input.find(':'));
  if (name.empty() || !is_ascii_alpha(static_cast<unsigned char>(name[0]))) return std::nullopt;
  for (char c : name) {
    const auto code_point = static_cast<unsigned char>(c);
    if (!is_ascii_alphanumeric(code_point) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return ascii_lowercase(name);
}

std::string username(std::string_view value) {
  return percent_encode(to_scalar_value_string(value), PercentEncodeSet::kUserinfo);
}

std::string password(std::string_view value) {
  return username(value);
}

std::optional<std::string> hostname(std::string_view value) {
  // The host state with a state override, on a URL with a special scheme.
  const std::string input = strip_tab_and_newline(to_scalar_value_string(value));
  std::string buffer;
  bool inside_brackets = false;
  for (char c : input) {
    if (c == ':' && !inside_brackets) return std::nullopt;
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    buffer.push_back(c);
  }
  if (buffer.empty()) return std::nullopt;
  return parse_host(buffer, false);
}

std::optional<std::string> port(std::string_view value, std::string_view scheme) {
  // The port state with a state override: the leading digits are the port,
  // the rest is ignored; no digits at all is a failure.
  const std::string input = strip_tab_and_newline(value);
  std::size_t digits = 0;
  while (digits < input.size() && is_ascii_digit(static_cast<unsigned char>(input[digits]))) {
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  const auto port = parse_port_number(std::string_view(input).substr(0, digits));
  if (!port) return std::nullopt;
  if (default_port(scheme) == port) return "";
  return std::to_string(*port);
}

std::string pathname(std::string_view value) {
  // The path start state with a state override on a URL that is not special:
  // dot segments are resolved, "?" and "#" belong to the path.
  const std::string input = strip_tab_and_newline(to_scalar_value_string(value));
  std::vector<std::string> segments;
  std::string buffer;
  const std::size_t start = !input.empty() && input[0] == '/' ? 1 : 0;
  const auto end_segment = [&](bool at_slash) {
    if (is_double_dot(buffer)) {
      if (!segments.empty()) segments.pop_back();
      if (!at_slash) segments.emplace_back();
    } else if (is_single_dot(buffer) && !at_slash) {
      segments.emplace_back();
    } else if (!is_single_dot(buffer)) {
      segments.push_back(buffer);
    }
    buffer.clear();
  };
  for (std::size_t i = start; i < input.size(); ++i) {
    if (input[i] == '/') {
      end_segment(true);
    } else {
      append_percent_encoded(buffer, static_cast<unsigned char>(input[i]), PercentEncodeSet::kPath);
    }
  }
  if (!input.empty()) end_segment(false);
  std::string out;
  for (const std::string& segment : segments) out += "/" + segment;
  return out;
}

std::string opaque_pathname(std::string_view value) {
  return percent_encode(strip_tab_and_newline(to_scalar_value_string(value)),
                        PercentEncodeSet::kC0Control);
}

std::string search(std::string_view value) {
  return percent_encode(strip_tab_and_newline(to_scalar_value_string(value)),
                        PercentEncodeSet::kQuery);
}

std::string hash(std::string_view value) {
  return percent_encode(strip_tab_and_newline(to_scalar_value_string(value)),
                        PercentEncodeSet::kFragment);
}

}  // namespace shell::url::component
