/*
 * Compiles glob patterns into tokens and matches text against them by simulating every pattern
 * position at once. Both pattern and text are first decoded into code-point units, with invalid
 * bytes mapped above U+10FFFF. PatternReader turns the units into tokens and marks the tokens that
 * begin a name. Matcher keeps one flag per token and sub-state and advances all flags together on
 * each unit, so its work is text length times token count. escape_glob and unescape_glob convert
 * between literal text and patterns built from one-character classes.
 */
#include "shell/scope/glob/glob.h"

#include <utility>

namespace shell::scope {
namespace {

// Invalid UTF-8 bytes become units above the Unicode range, so that they still
// compare equal to themselves and to nothing else.
constexpr char32_t kRawByteBase = 0x110000;

// Leads 0xC0 and 0xC1 are left out because they can only start overlong forms. For example,
// "\xC3\xA9" gives U+00E9, while a lone "\xFF" gives kRawByteBase + 0xFF.
std::vector<char32_t> decode_units(std::string_view text) {
  std::vector<char32_t> units{};
  units.reserve(text.size());
  const auto byte_at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = byte_at(i);
    size_t length = 0;
    char32_t unit = 0;
    if (lead < 0x80) {
      length = 1;
      unit = lead;
    } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
      length = 2;
      unit = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      unit = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
      length = 4;
      unit = lead & 0x07;
    }
    // A sequence cut short by the end of the text is also invalid, so each of its bytes is kept
    // raw.
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = byte_at(i + k);
      valid = (next & 0xC0) == 0x80;
      unit = (unit << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (valid && length == 3 && (unit < 0x800 || (unit >= 0xD800 && unit <= 0xDFFF))) valid = false;
    if (valid && length == 4 && (unit < 0x10000 || unit > 0x10FFFF)) valid = false;
    if (!valid) {
      // Only the lead byte is consumed. The continuation bytes after it have no valid lead length,
      // so each of them also becomes a raw unit.
      units.push_back(kRawByteBase + lead);
      ++i;
      continue;
    }
    units.push_back(unit);
    i += length;
  }
  return units;
}

char32_t fold_ascii(char32_t unit) {
  return (unit >= 'A' && unit <= 'Z') ? unit + 32 : unit;
}

bool is_glob_special(char c) {
  return c == '*' || c == '?' || c == '[' || c == ']';
}

}  // namespace

// unit is used only by literals, and negated and ranges only by classes. starts_name is read by
// the leading-dot rule for literals.
struct Glob::Token {
  enum class Kind {
    literal,
    any_char,
    any_run,
    char_class,
    folders_prefix,  // "**/": zero or more whole folders
    below_suffix,    // "/**" at the end: one or more names below
    everything,      // "**" as the whole pattern
  };
  struct Range {
    char32_t first{};
    char32_t last{};
  };

  Kind kind{};
  char32_t unit = 0;
  bool negated = false;
  bool starts_name = false;  // first token of the pattern or of a name in it
  std::vector<Range> ranges{};
};

namespace {

using Token = Glob::Token;

class PatternReader {
 public:
  PatternReader(const std::vector<char32_t>& units, GlobOptions options)
      : units_(units), options_(options) {}

  bool read(std::vector<Token>& tokens, std::string& error) {
    while (pos_ < units_.size()) {
      const char32_t unit = units_[pos_];
      // "**" is special only with literal_separator. Without it, the units fall into the "*"
      // branch and collapse into one any_run.
      if (unit == '*' && options_.literal_separator && at('*', pos_ + 1)) {
        if (!read_recursive(tokens, error)) return false;
      } else if (unit == '*') {
        // Runs of "*" without path structure mean the same as one.
        while (at('*', pos_)) ++pos_;
        tokens.push_back({.kind = Token::Kind::any_run});
      } else if (unit == '?') {
        tokens.push_back({.kind = Token::Kind::any_char});
        ++pos_;
      } else if (unit == '[') {
        if (!read_class(tokens, error)) return false;
      } else {
        tokens.push_back({.kind = Token::Kind::literal, .unit = unit});
        ++pos_;
      }
    }
    mark_name_starts(tokens);
    return true;
  }

 private:
  // A token begins a name when it comes first, follows a literal "/", or follows a folders_prefix,
  // which has already consumed its own "/".
  static void mark_name_starts(std::vector<Token>& tokens) {
    for (size_t i = 0; i < tokens.size(); ++i) {
      const Token* before = i == 0 ? nullptr : &tokens[i - 1];
      tokens[i].starts_name = before == nullptr || before->kind == Token::Kind::folders_prefix ||
                              (before->kind == Token::Kind::literal && before->unit == '/');
    }
  }

  bool at(char32_t unit, size_t pos) const { return pos < units_.size() && units_[pos] == unit; }

  bool read_recursive(std::vector<Token>& tokens, std::string& error) {
    const size_t start = pos_;
    const bool segment_starts = start == 0 || units_[start - 1] == '/';
    const bool segment_ends = start + 2 == units_.size() || at('/', start + 2);
    if (!segment_starts || !segment_ends) {
      error = "recursive wildcards must form a single path component";
      return false;
    }
    if (start + 2 == units_.size()) {
      if (start == 0) {
        tokens.push_back({.kind = Token::Kind::everything});
      } else {
        // segment_starts put a "/" just before "**", and that unit was read as a literal token,
        // which is replaced here.
        tokens.pop_back();  // the "/" before "**" belongs to the suffix
        tokens.push_back({.kind = Token::Kind::below_suffix});
      }
      pos_ = units_.size();
    } else {
      tokens.push_back({.kind = Token::Kind::folders_prefix});
      pos_ = start + 3;
    }
    return true;
  }

  // Members are single units or inclusive ranges, compared by code point. A "-" just before the
  // closing "]" is a plain member, so "[a-]" holds 'a' and '-'. A reversed range such as "[z-a]"
  // is an error, and so is a class with no closing "]".
  bool read_class(std::vector<Token>& tokens, std::string& error) {
    Token token{.kind = Token::Kind::char_class};
    size_t pos = pos_ + 1;
    if (at('!', pos)) {
      token.negated = true;
      ++pos;
    }
    // A "]" right after the opening bracket is a member, not the end.
    bool first = true;
    while (pos < units_.size() && (first || units_[pos] != ']')) {
      first = false;
      const char32_t low = units_[pos];
      if (at('-', pos + 1) && pos + 2 < units_.size() && units_[pos + 2] != ']') {
        const char32_t high = units_[pos + 2];
        if (high < low) {
          error = "invalid range in character class";
          return false;
        }
        token.ranges.push_back({low, high});
        pos += 3;
      } else {
        token.ranges.push_back({low, low});
        ++pos;
      }
    }
    if (pos >= units_.size()) {
      error = "unterminated character class";
      return false;
    }
    pos_ = pos + 1;
    tokens.push_back(std::move(token));
    return true;
  }

  const std::vector<char32_t>& units_;
  GlobOptions options_;
  size_t pos_ = 0;
};

// Positions of the matcher: a token index and, for the "**" forms, a sub-state.
// Sub-state 0 is the token's start; for folders_prefix 1 is inside a folder name;
// for below_suffix 1 follows a "/" and 2 is inside a name; for everything 1 is
// inside a name.
constexpr size_t kSubStates = 3;

// Each state is a token index and a sub-state, stored at index * kSubStates + sub. The extra row
// at index tokens_.size() is the accepting position.
class Matcher {
 public:
  Matcher(const std::vector<Token>& tokens, GlobOptions options)
      : tokens_(tokens), options_(options), current_(state_count()), next_(state_count()) {}

  bool run(const std::vector<char32_t>& text) {
    // Matching starts from the first token, plus every position reachable from it without reading,
    // such as past a leading "*".
    add(current_, 0, 0);
    // Tracks whether the next unit begins a name: at the start of the text and right after a "/".
    bool segment_start = true;
    for (const char32_t unit : text) {
      std::fill(next_.begin(), next_.end(), false);
      bool any = false;
      for (size_t index = 0; index < tokens_.size(); ++index) {
        for (size_t sub = 0; sub < kSubStates; ++sub) {
          if (current_[index * kSubStates + sub]) any |= step(index, sub, unit, segment_start);
        }
      }
      // Stops early once no position survives, because none can come back.
      if (!any) return false;
      std::swap(current_, next_);
      segment_start = unit == '/';
    }
    // Only sub-state 0 of the end row is ever set, since every move onto a new token enters at
    // sub-state 0.
    return current_[tokens_.size() * kSubStates];
  }

 private:
  size_t state_count() const { return (tokens_.size() + 1) * kSubStates; }

  // Marks a state and every state reachable from it without reading a character.
  void add(std::vector<bool>& states, size_t index, size_t sub) {
    while (true) {
      if (states[index * kSubStates + sub]) return;
      states[index * kSubStates + sub] = true;
      if (index == tokens_.size() || !skips_ahead(tokens_[index].kind, sub)) return;
      ++index;
      sub = 0;
    }
  }

  static bool skips_ahead(Token::Kind kind, size_t sub) {
    switch (kind) {
      case Token::Kind::any_run:
      case Token::Kind::folders_prefix:
        return sub == 0;
      case Token::Kind::below_suffix:
        return sub == 2;
      case Token::Kind::everything:
        return true;
      default:
        return false;
    }
  }

  bool equal(char32_t a, char32_t b) const {
    if (options_.case_insensitive_ascii) return fold_ascii(a) == fold_ascii(b);
    return a == b;
  }

  // With literal_leading_dot, single-character wildcards and runs also refuse a "." that begins a
  // name.
  bool wildcard_takes(char32_t unit, bool segment_start) const {
    if (options_.literal_separator && unit == '/') return false;
    return !(options_.literal_leading_dot && segment_start && unit == '.');
  }

  // Case-insensitive matching tries both ASCII cases of the unit against the ranges. The result is
  // then inverted for a negated class.
  bool in_class(const Token& token, char32_t unit) const {
    const auto contains = [&](char32_t candidate) {
      for (const auto& range : token.ranges) {
        if (candidate >= range.first && candidate <= range.last) return true;
      }
      return false;
    };
    bool found = contains(unit);
    if (!found && options_.case_insensitive_ascii && unit < 0x80) {
      const char32_t lower = fold_ascii(unit);
      const char32_t upper = (lower >= 'a' && lower <= 'z') ? lower - 32 : lower;
      found = contains(lower) || contains(upper);
    }
    return found != token.negated;
  }

  // Moves one state over one character; true when some state was reached.
  bool step(size_t index, size_t sub, char32_t unit, bool segment_start) {
    const Token& token = tokens_[index];
    const bool slash = unit == '/';
    const bool leading_dot = options_.literal_leading_dot && unit == '.';
    auto go = [&](size_t to_index, size_t to_sub) {
      add(next_, to_index, to_sub);
      return true;
    };
    switch (token.kind) {
      case Token::Kind::literal:
        // A leading dot must be spelled where the pattern starts a name too, so
        // that "*.cogs" does not reach ".cogs" by letting "*" match nothing.
        if (leading_dot && segment_start && !token.starts_name) return false;
        return equal(unit, token.unit) && go(index + 1, 0);
      case Token::Kind::any_char:
        return wildcard_takes(unit, segment_start) && go(index + 1, 0);
      case Token::Kind::char_class:
        return wildcard_takes(unit, segment_start) && in_class(token, unit) && go(index + 1, 0);
      case Token::Kind::any_run:
        return wildcard_takes(unit, segment_start) && go(index, 0);
      case Token::Kind::folders_prefix:
        if (slash) return go(index, 0);
        if (sub == 0 && leading_dot) return false;
        return go(index, 1);
      case Token::Kind::below_suffix:
        if (slash) return go(index, 1);
        if (sub == 0 || (sub == 1 && leading_dot)) return false;
        return go(index, 2);
      case Token::Kind::everything:
        if (slash) return go(index, 0);
        if (sub == 0 && leading_dot) return false;
        return go(index, 1);
    }
    return false;
  }

  const std::vector<Token>& tokens_;
  GlobOptions options_;
  std::vector<bool> current_{};
  std::vector<bool> next_{};
};

}  // namespace

Glob::Glob(std::string pattern, GlobOptions options, std::vector<Token> tokens)
    : pattern_(std::move(pattern)), options_(options), tokens_(std::move(tokens)) {}
Glob::Glob(const Glob&) = default;
Glob::Glob(Glob&&) noexcept = default;
Glob& Glob::operator=(const Glob&) = default;
Glob& Glob::operator=(Glob&&) noexcept = default;
Glob::~Glob() = default;

// On failure, error is written only when the caller passed one.
std::optional<Glob> Glob::parse(std::string_view pattern, GlobOptions options, std::string* error) {
  std::vector<Token> tokens{};
  std::string message{};
  if (!PatternReader(decode_units(pattern), options).read(tokens, message)) {
    if (error) *error = std::move(message);
    return std::nullopt;
  }
  return Glob(std::string(pattern), options, std::move(tokens));
}

bool Glob::matches(std::string_view text) const {
  // Each call builds its own Matcher, so matching leaves the Glob unchanged.
  return Matcher(tokens_, options_).run(decode_units(text));
}

// Wraps each special character in a one-character class, so "a*b" becomes "a[*]b". "]" becomes
// "[]]", which read_class takes as a member because it comes first.
std::string escape_glob(std::string_view literal) {
  std::string escaped{};
  escaped.reserve(literal.size());
  for (const char c : literal) {
    if (is_glob_special(c)) {
      escaped += '[';
      escaped += c;
      escaped += ']';
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Accepts only "[c]" with a single byte inside, so "a[*]b" gives "a*b" while "[ab]" gives nothing.
// "[!" is refused because it would open a negated class. A multi-byte character inside brackets
// fails the check on the "]".
std::optional<std::string> unescape_glob(std::string_view pattern) {
  std::string literal{};
  literal.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '[') {
      if (i + 2 >= pattern.size() || pattern[i + 2] != ']' || pattern[i + 1] == '!') {
        return std::nullopt;
      }
      literal += pattern[i + 1];
      i += 2;
    } else if (is_glob_special(c)) {
      return std::nullopt;
    } else {
      literal += c;
    }
  }
  return literal;
}

}  // namespace shell::scope
