/*
 * Compiles one URL pattern component. The pattern text is parsed into parts, with the encoding
 * callback canonicalising their fixed text. A regular expression and its group names are generated
 * from the parts and compiled into a LinearRegex. exec runs that expression over code points and
 * reports only the outermost groups. The canonicalize functions map empty input to empty output,
 * and for canonicalisers that can return nothing they throw PatternTypeError instead.
 */
#include "shell/scope/url/component.h"

#include "shell/scope/url/state_override.h"
#include "shell/scope/url/text.h"

namespace shell::url {

namespace {

// matches_a_special_scheme tries each of these names against a protocol component.
constexpr std::string_view kSpecialSchemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

// The message reads "Invalid <what>: <input>".
std::string value_or_type_error(std::optional<std::string> value, std::string_view what,
                                std::string_view input) {
  if (!value) throw PatternTypeError("Invalid " + std::string(what) + ": " + std::string(input));
  return std::move(*value);
}

}  // namespace

std::optional<std::vector<std::optional<std::string>>> Component::exec(
    std::string_view input) const {
  // The expression works on code points, so span offsets count code points and the text is cut
  // before it is converted back to UTF-8.
  const std::u32string text = to_code_points(input);
  auto spans = regular_expression.exec(text);
  if (!spans) return std::nullopt;
  std::vector<std::optional<std::string>> values;
  // Groups are numbered from 1 and spans is indexed from 0. A group that took no part in the match
  // gives an empty entry, which keeps values aligned with group_names.
  for (std::size_t group : regular_expression.outermost_groups()) {
    const LinearRegex::Span& span = (*spans)[group - 1];
    if (span) {
      values.push_back(
          to_utf8(std::u32string_view(text).substr(span->first, span->second - span->first)));
    } else {
      values.emplace_back();
    }
  }
  return values;
}

Component compile_component(std::string_view input, const EncodingCallback& encode,
                            const PatternOptions& options) {
  const std::vector<Part> parts = parse_pattern_string(to_code_points(input), options, encode);
  RegularExpressionAndNames generated = generate_regular_expression(parts, options);
  auto compiled = LinearRegex::compile(generated.regular_expression, options.ignore_case);
  // Syntax errors and constructs that LinearRegex does not support get different messages.
  if (auto* error = std::get_if<RegexError>(&compiled)) {
    const std::string expression = to_utf8(generated.regular_expression);
    if (error->kind == RegexError::Kind::kSyntax) {
      throw PatternTypeError("Invalid regular expression /" + expression + "/: " + error->message);
    }
    throw PatternTypeError("Unsupported regular expression /" + expression +
                           "/: " + error->message);
  }
  Component component{to_utf8(generate_pattern_string(parts, options)),
                      std::get<LinearRegex>(std::move(compiled)),
                      {},
                      false};
  for (const std::u32string& name : generated.names) component.group_names.push_back(to_utf8(name));
  // Each part that captures has one group of its own, around its regexp.
  if (component.group_names.size() != component.regular_expression.outermost_groups().size()) {
    throw PatternTypeError("Invalid regular expression /" + to_utf8(generated.regular_expression) +
                           "/: its groups do not line up with the pattern's parts");
  }
  // The component has regexp groups when any part is of the regexp type.
  for (const Part& part : parts) component.has_regexp_groups |= part.type == PartType::kRegexp;
  return component;
}

bool matches_a_special_scheme(const Component& protocol) {
  for (std::string_view scheme : kSpecialSchemes) {
    if (protocol.exec(scheme)) return true;
  }
  return false;
}

// The callback converts code points to UTF-8, canonicalises them and converts back. It captures
// the function pointer by value, so it stays valid on its own.
EncodingCallback encoding_callback(std::string (*canonicalize)(std::string_view)) {
  return [canonicalize](std::u32string_view value) {
    return to_code_points(canonicalize(to_utf8(value)));
  };
}

namespace canonicalize {

std::string protocol(std::string_view value) {
  if (value.empty()) return {};
  return value_or_type_error(component::scheme(value), "protocol", value);
}

std::string username(std::string_view value) {
  return value.empty() ? std::string() : component::username(value);
}

std::string password(std::string_view value) {
  return value.empty() ? std::string() : component::password(value);
}

std::string hostname(std::string_view value) {
  if (value.empty()) return {};
  return value_or_type_error(component::hostname(value), "hostname", value);
}

// Accepts only hex digits, brackets and colons, and lowercases them, so "[::ABCD]" becomes
// "[::abcd]". Any other byte throws with the whole value in the message.
std::string ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    const auto code_point = static_cast<unsigned char>(c);
    if (!is_ascii_hex_digit(code_point) && c != '[' && c != ']' && c != ':') {
      throw PatternTypeError("Invalid IPv6 hostname: " + std::string(value));
    }
    result.push_back(static_cast<char>(ascii_lower(code_point)));
  }
  return result;
}

std::string port(std::string_view value, std::string_view protocol) {
  if (value.empty()) return {};
  return value_or_type_error(component::port(value, protocol), "port", value);
}

std::string pathname(std::string_view value) {
  if (value.empty()) return {};
  // A path without a leading slash is parsed behind "/-" and the two code
  // points are taken off again, so that it stays relative.
  const bool leading_slash = value.front() == '/';
  const std::string modified = (leading_slash ? "" : "/-") + std::string(value);
  std::string result = component::pathname(modified);
  // For example, "a/b" is canonicalised as "/-a/b" and then loses its first two bytes. Those are
  // the two ASCII code points of the prefix. The min guards against a result shorter than two
  // bytes.
  return leading_slash ? result : result.substr(std::min<std::size_t>(2, result.size()));
}

std::string opaque_pathname(std::string_view value) {
  return value.empty() ? std::string() : component::opaque_pathname(value);
}

std::string search(std::string_view value) {
  return value.empty() ? std::string() : component::search(value);
}

std::string hash(std::string_view value) {
  return value.empty() ? std::string() : component::hash(value);
}

}  // namespace canonicalize

}  // namespace shell::url
