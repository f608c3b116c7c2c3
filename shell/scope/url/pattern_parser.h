// The pattern strings of URL Pattern (https://urlpattern.spec.whatwg.org/):
// the tokenizer, the parser that turns one component's pattern string into a
// part list, and the two generators that turn a part list back into a
// regular expression and into a normalised pattern string.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace shell::url {

// What the standard throws as a TypeError: a pattern or an input that does not
// parse. Caught at the public entry points, never crosses them.
class PatternTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TokenType {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar,
};

struct Token {
  TokenType type;
  std::size_t index;  // in code points
  std::u32string value;
};

enum class TokenizePolicy { kStrict, kLenient };

std::vector<Token> tokenize(std::u32string_view input, TokenizePolicy policy);

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class PartModifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type;
  std::u32string value;
  PartModifier modifier = PartModifier::kNone;
  std::u32string name;
  std::u32string prefix;
  std::u32string suffix;
};

struct PatternOptions {
  std::u32string delimiter;  // at most one code point
  std::u32string prefix;     // at most one code point
  bool ignore_case = false;
};

inline const PatternOptions kDefaultOptions{};
inline const PatternOptions kHostnameOptions{U".", U"", false};
inline const PatternOptions kPathnameOptions{U"/", U"/", false};

// Canonicalises the fixed text of one component; throws PatternTypeError.
using EncodingCallback = std::function<std::u32string(std::u32string_view)>;

std::vector<Part> parse_pattern_string(std::u32string_view input, const PatternOptions& options,
                                       const EncodingCallback& encode);

struct RegularExpressionAndNames {
  std::u32string regular_expression;
  std::vector<std::u32string> names;
};
RegularExpressionAndNames generate_regular_expression(const std::vector<Part>& parts,
                                                      const PatternOptions& options);
std::u32string generate_pattern_string(const std::vector<Part>& parts,
                                       const PatternOptions& options);

std::u32string escape_pattern_string(std::u32string_view input);

}  // namespace shell::url
