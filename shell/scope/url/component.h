// One compiled component of a URL pattern and the canonicalisers that the
// pattern parser applies to each component's fixed text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/scope/url/linear_regex.h"
#include "shell/scope/url/pattern_parser.h"

namespace shell::url {

struct Component {
  std::string pattern_string;
  LinearRegex regular_expression;
  std::vector<std::string> group_names;
  bool has_regexp_groups = false;

  // Runs the expression over a canonical component value: the values of the
  // groups named in group_names, in order, or nullopt when it does not match.
  // Groups that a regexp part holds inside its own group are not reported.
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input) const;
};

// "compile a component"; throws PatternTypeError.
Component compile_component(std::string_view input, const EncodingCallback& encode,
                            const PatternOptions& options);

// "protocol component matches a special scheme"
bool matches_a_special_scheme(const Component& protocol);

// The canonicalisers of the standard; each throws PatternTypeError where the
// URL parser fails.
namespace canonicalize {
std::string protocol(std::string_view value);
std::string username(std::string_view value);
std::string password(std::string_view value);
std::string hostname(std::string_view value);
std::string ipv6_hostname(std::string_view value);
std::string port(std::string_view value, std::string_view protocol = {});
std::string pathname(std::string_view value);
std::string opaque_pathname(std::string_view value);
std::string search(std::string_view value);
std::string hash(std::string_view value);
}  // namespace canonicalize

// Wraps a canonicaliser as the code-point callback the pattern parser takes.
EncodingCallback encoding_callback(std::string (*canonicalize)(std::string_view));

}  // namespace shell::url
