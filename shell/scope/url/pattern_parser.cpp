/*
 * Turns a pattern string into tokens, the tokens into a list of Parts, and a Part list back into
 * either an anchored regular expression with its capture names or a pattern string. Tokenizer
 * walks code points: index_ marks where the current token starts and next_index_ the position
 * after the last code point read, and each added token moves index_ on. PartListParser tokenizes
 * in strict mode and gathers adjacent fixed text in pending_fixed_value_, which it flushes through
 * the encoding callback before adding any other part. Both generators read only the Parts and
 * re-derive the segment wildcard from the options' delimiter.
 */
#include "shell/scope/url/pattern_parser.h"

#include <algorithm>

#include "shell/scope/url/text.h"

namespace shell::url {

namespace {

constexpr std::u32string_view kFullWildcardRegexp = U".*";

// Puts a backslash before each regexp syntax character, e.g. "a.b" becomes "a\.b", so fixed text,
// prefixes and suffixes match literally.
std::u32string escape_regexp_string(std::u32string_view input) {
  std::u32string result;
  for (char32_t c : input) {
    if (std::u32string_view(U".+*?^${}()[]|/\\").find(c) != std::u32string_view::npos) {
      result.push_back('\\');
    }
    result.push_back(c);
  }
  return result;
}

// A lazy run of one or more code points other than the delimiter; with delimiter "/" this is
// "[^\/]+?", since "/" is escaped too.
std::u32string segment_wildcard_regexp(const PatternOptions& options) {
  return U"[^" + escape_regexp_string(options.delimiter) + U"]+?";
}

std::u32string_view modifier_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::kZeroOrMore:
      return U"*";
    case PartModifier::kOptional:
      return U"?";
    case PartModifier::kOneOrMore:
      return U"+";
    case PartModifier::kNone:
      return U"";
  }
  return U"";
}

Part fixed_text_part(std::u32string value, PartModifier modifier) {
  return {PartType::kFixedText, std::move(value), modifier, U"", U"", U""};
}

bool is_valid_name_code_point(char32_t c, bool first) {
  return first ? is_identifier_start(c) : is_identifier_part(c);
}

class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // Each pass reads the code point at index_ and emits one token, and the handler moves index_ to
  // where the next token starts; a kEnd token with an empty value at the input's end closes the
  // list unless strict mode has thrown.
  std::vector<Token> run() {
    while (index_ < input_.size()) {
      seek_and_get_next_code_point(index_);
      switch (code_point_) {
        case '*':
          add_token_with_default_position_and_length(TokenType::kAsterisk);
          continue;
        case '+':
        case '?':
          add_token_with_default_position_and_length(TokenType::kOtherModifier);
          continue;
        case '\\':
          escaped_char();
          continue;
        case '{':
          add_token_with_default_position_and_length(TokenType::kOpen);
          continue;
        case '}':
          add_token_with_default_position_and_length(TokenType::kClose);
          continue;
        case ':':
          name();
          continue;
        case '(':
          regexp();
          continue;
        default:
          add_token_with_default_position_and_length(TokenType::kChar);
      }
    }
    add_token_with_default_length(TokenType::kEnd, index_, index_);
    return std::move(tokens_);
  }

 private:
  void get_next_code_point() { code_point_ = input_[next_index_++]; }
  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }

  // The token's position is index_, where consumption began, while its value may be a narrower
  // range; e.g. for ":id" the value leaves out the colon.
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back({type, index_, std::u32string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }

  // "process a tokenizing error"
  void tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::kStrict) throw PatternTypeError("Invalid pattern syntax");
    add_token_with_default_length(TokenType::kInvalidChar, next_position, value_position);
  }

  void escaped_char() {
    // A backslash as the last code point has nothing to escape; run only calls this on non-empty
    // input, so size() - 1 cannot wrap.
    if (index_ == input_.size() - 1) {
      tokenizing_error(next_index_, index_);
      return;
    }
    const std::size_t escaped_index = next_index_;
    get_next_code_point();
    // The value is just the escaped code point, e.g. "\*" gives "*", and index_ moves past both.
    add_token_with_default_length(TokenType::kEscapedChar, next_index_, escaped_index);
  }

  void name() {
    std::size_t name_position = next_index_;
    const std::size_t name_start = name_position;
    // Reads code points after the colon until one fails the identifier test (the first uses the
    // start test); name_position stops on that code point.
    while (name_position < input_.size()) {
      seek_and_get_next_code_point(name_position);
      if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
      name_position = next_index_;
    }
    // An empty name, e.g. ":" followed by "/", is an error whose value is the colon alone, and
    // scanning resumes right after it.
    if (name_position <= name_start) {
      tokenizing_error(name_start, index_);
      return;
    }
    add_token_with_default_length(TokenType::kName, name_position, name_start);
  }

  // Scans a parenthesised regexp, counting nesting depth; it fails on a non-ASCII code point, a
  // "?" right after the opening "(", a trailing backslash, or an inner "(" not followed by "?".
  void regexp() {
    std::size_t depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    bool error = false;
    while (regexp_position < input_.size()) {
      seek_and_get_next_code_point(regexp_position);
      if (code_point_ >= 0x80 || (regexp_position == regexp_start && code_point_ == '?')) {
        error = true;
        break;
      }
      if (code_point_ == '\\') {
        if (regexp_position == input_.size() - 1) {
          error = true;
          break;
        }
        // The escaped code point is skipped, so "\)" neither closes nor counts toward depth.
        get_next_code_point();
        if (code_point_ >= 0x80) {
          error = true;
          break;
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == ')') {
        if (--depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == '(') {
        ++depth;
        if (regexp_position == input_.size() - 1) {
          error = true;
          break;
        }
        // Peeks at the code point after "(" and then rewinds, so the "?" is scanned as an ordinary
        // code point on the next pass.
        const std::size_t temporary_position = next_index_;
        get_next_code_point();
        if (code_point_ != '?') {
          error = true;
          break;
        }
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    // The body length excludes the closing ")"; e.g. "(a)" with "(" at 0 gives regexp_start 1 and
    // regexp_position 3, so length 1, while "()" gives 0 and fails; an unclosed body leaves depth
    // above 0.
    if (error || depth != 0 || regexp_position - regexp_start - 1 == 0) {
      tokenizing_error(regexp_start, index_);
      return;
    }
    // The value leaves out both parentheses, and index_ moves past the closing one.
    add_token(TokenType::kRegexp, regexp_position, regexp_start,
              regexp_position - regexp_start - 1);
  }

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

// "parse a pattern string"
class PartListParser {
 public:
  // Strict tokenizing makes any tokenizing error throw before parsing starts.
  PartListParser(std::u32string_view input, const PatternOptions& options,
                 const EncodingCallback& encode)
      : tokens_(tokenize(input, TokenizePolicy::kStrict)),
        options_(options),
        encode_(encode),
        segment_wildcard_regexp_(segment_wildcard_regexp(options)) {}

  // Each pass tries in turn: an optional char and then a name and/or regexp-or-wildcard, a plain
  // or escaped char as fixed text, and a brace group with its modifier; otherwise it flushes
  // pending text and requires kEnd, so a stray "}" or modifier throws.
  std::vector<Part> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::kChar);
      const Token* name_token = try_consume(TokenType::kName);
      const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard_token) {
        // The preceding char becomes the prefix only when it equals options_.prefix; with prefix
        // "/", "/:id" keeps "/" as prefix, while "a:id" moves "a" into pending fixed text.
        std::u32string prefix = char_token ? char_token->value : U"";
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        maybe_add_part_from_pending_fixed_value();
        const Token* modifier_token = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard_token, U"", modifier_token);
        continue;
      }
      // Reuses a char consumed above that no name or regexp followed.
      const Token* fixed_token = char_token ? char_token : try_consume(TokenType::kEscapedChar);
      if (fixed_token) {
        pending_fixed_value_ += fixed_token->value;
        continue;
      }
      if (try_consume(TokenType::kOpen)) {
        const std::u32string prefix = consume_text();
        name_token = try_consume(TokenType::kName);
        regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
        const std::u32string suffix = consume_text();
        consume_required_token(TokenType::kClose);
        const Token* modifier_token = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
        continue;
      }
      maybe_add_part_from_pending_fixed_value();
      consume_required_token(TokenType::kEnd);
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::kOtherModifier);
    return token ? token : try_consume(TokenType::kAsterisk);
  }
  // "*" counts as a full wildcard only without a name; after a name it is left for
  // try_consume_modifier, so ":a*" is a named segment with a zero-or-more modifier.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::kRegexp);
    if (!name_token && !token) token = try_consume(TokenType::kAsterisk);
    return token;
  }
  void consume_required_token(TokenType type) {
    if (!try_consume(type)) throw PatternTypeError("Invalid pattern syntax");
  }
  std::u32string consume_text() {
    std::u32string result;
    for (;;) {
      const Token* token = try_consume(TokenType::kChar);
      if (!token) token = try_consume(TokenType::kEscapedChar);
      if (!token) return result;
      result += token->value;
    }
  }

  // Adjacent fixed text becomes one kFixedText part, encoded once, and is flushed before any other
  // part so parts keep pattern order.
  void maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return;
    std::u32string encoded = encode_(pending_fixed_value_);
    pending_fixed_value_.clear();
    parts_.push_back(fixed_text_part(std::move(encoded), PartModifier::kNone));
  }

  void add_part(const std::u32string& prefix, const Token* name_token,
                const Token* regexp_or_wildcard_token, const std::u32string& suffix,
                const Token* modifier_token) {
    PartModifier modifier = PartModifier::kNone;
    if (modifier_token) {
      modifier = modifier_token->value == U"?"   ? PartModifier::kOptional
                 : modifier_token->value == U"*" ? PartModifier::kZeroOrMore
                                                 : PartModifier::kOneOrMore;
    }
    // A brace group holding only text and no modifier, e.g. "{abc}", merges into pending fixed
    // text instead of making a part.
    if (!name_token && !regexp_or_wildcard_token && modifier == PartModifier::kNone) {
      pending_fixed_value_ += prefix;
      return;
    }
    maybe_add_part_from_pending_fixed_value();
    // E.g. "{abc}?" gives an optional fixed text part, while "{}?" adds nothing.
    if (!name_token && !regexp_or_wildcard_token) {
      if (prefix.empty()) return;
      parts_.push_back(fixed_text_part(encode_(prefix), modifier));
      return;
    }
    std::u32string regexp_value;
    // A bare name gets the segment wildcard, "*" gets ".*", and a regexp token supplies its own
    // text.
    if (!regexp_or_wildcard_token) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard_token->type == TokenType::kAsterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard_token->value;
    }
    PartType type = PartType::kRegexp;
    // A regexp spelled exactly like a wildcard is stored as that wildcard with an empty value,
    // e.g. "(.*)" becomes kFullWildcard.
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::kFullWildcard;
      regexp_value.clear();
    }
    // Unnamed parts are numbered in order from 0, e.g. "*" then "(\d+)" get "0" and "1".
    std::u32string name;
    if (name_token) {
      name = name_token->value;
    } else {
      const std::string number = std::to_string(next_numeric_name_++);
      name.assign(number.begin(), number.end());
    }
    // Fixed text parts carry empty names, so only named or numbered parts can clash here.
    if (std::any_of(parts_.begin(), parts_.end(),
                    [&](const Part& part) { return part.name == name; })) {
      throw PatternTypeError("Duplicate name in pattern");
    }
    parts_.push_back({type, std::move(regexp_value), modifier, std::move(name), encode_(prefix),
                      encode_(suffix)});
  }

  std::vector<Token> tokens_;
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  std::u32string segment_wildcard_regexp_;
  std::vector<Part> parts_;
  std::u32string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

}  // namespace

std::vector<Token> tokenize(std::u32string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

std::vector<Part> parse_pattern_string(std::u32string_view input, const PatternOptions& options,
                                       const EncodingCallback& encode) {
  return PartListParser(input, options, encode).run();
}

// Puts a backslash before each pattern syntax character, e.g. "a:b" becomes "a\:b", so the text
// reparses as fixed text.
std::u32string escape_pattern_string(std::u32string_view input) {
  std::u32string result;
  for (char32_t c : input) {
    if (std::u32string_view(U"+*?:{}()\\").find(c) != std::u32string_view::npos) {
      result.push_back('\\');
    }
    result.push_back(c);
  }
  return result;
}

// The expression is anchored with "^" and "$", and names gets one entry per non-fixed part, in the
// same order as the capture groups those parts add.
RegularExpressionAndNames generate_regular_expression(const std::vector<Part>& parts,
                                                      const PatternOptions& options) {
  RegularExpressionAndNames out;
  std::u32string& result = out.regular_expression;
  result = U"^";
  for (const Part& part : parts) {
    const std::u32string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result += escape_regexp_string(part.value);
      } else {
        // A non-capturing group lets the modifier cover the whole text, e.g. "ab" with "?" gives
        // "(?:ab)?".
        result += U"(?:" + escape_regexp_string(part.value) + U")";
        result += modifier;
      }
      continue;
    }
    out.names.push_back(part.name);
    std::u32string regexp_value = part.value;
    if (part.type == PartType::kSegmentWildcard) {
      regexp_value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::kFullWildcard) {
      regexp_value = kFullWildcardRegexp;
    }
    // For none or "?" one capture holds one value; for "*" or "+" the capture wraps the repeated
    // group, e.g. ".*" with "+" gives "((?:.*)+)".
    const bool single =
        part.modifier == PartModifier::kNone || part.modifier == PartModifier::kOptional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        result += U"(" + regexp_value + U")";
        result += modifier;
      } else {
        result += U"((?:" + regexp_value + U")";
        result += modifier;
        result += U")";
      }
      continue;
    }
    const std::u32string prefix = escape_regexp_string(part.prefix);
    const std::u32string suffix = escape_regexp_string(part.suffix);
    if (single) {
      result += U"(?:" + prefix + U"(" + regexp_value + U")" + suffix + U")";
      result += modifier;
      continue;
    }
    // Repeated parts with a prefix or suffix capture the first value and then each further one led
    // by suffix and prefix; with delimiter and prefix "/" and "+", a segment wildcard gives
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", and "*" makes the whole group optional.
    result += U"(?:" + prefix + U"((?:" + regexp_value + U")(?:" + suffix + prefix + U"(?:" +
              regexp_value + U"))*)" + suffix + U")";
    if (part.modifier == PartModifier::kZeroOrMore) result += U"?";
  }
  result += U"$";
  return out;
}

// Rebuilds a pattern string from parts, adding braces where the plain form would reparse into
// different parts.
std::u32string generate_pattern_string(const std::vector<Part>& parts,
                                       const PatternOptions& options) {
  std::u32string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    const std::u32string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::kFixedText) {
      if (part.modifier == PartModifier::kNone) {
        result += escape_pattern_string(part.value);
      } else {
        result += U"{" + escape_pattern_string(part.value) + U"}";
        result += modifier;
      }
      continue;
    }
    // Generated names start with a digit, so a leading digit marks a name that is left out of the
    // output.
    const bool custom_name = !is_ascii_digit(part.name[0]);
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A named segment wildcard followed directly by text that could extend the name, e.g. ":id"
    // then fixed "x", is written "{:id}x" so it is not reread as ":idx"; a following part with a
    // generated name also forces braces.
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == PartModifier::kNone && next && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::kFixedText) {
        needs_grouping = !next->value.empty() && is_valid_name_code_point(next->value[0], false);
      } else {
        needs_grouping = is_ascii_digit(next->name[0]);
      }
    }
    // If the fixed text before a prefix-less part ends with the options prefix, braces stop that
    // character being reread as this part's prefix: "/" then ":id" becomes "/{:id}".
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::kFixedText && !previous->value.empty() &&
        std::u32string_view(&previous->value.back(), 1) == options.prefix) {
      needs_grouping = true;
    }
    if (needs_grouping) result += U"{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += U":" + part.name;
    if (part.type == PartType::kRegexp) {
      result += U"(" + part.value + U")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      result += U"(" + segment_wildcard_regexp(options) + U")";
    } else if (part.type == PartType::kFullWildcard) {
      // "(.*)" is written instead of "*" when this part directly follows an unmodified non-fixed
      // part, since "*" there would reparse as that part's modifier.
      if (!custom_name &&
          (!previous || previous->type == PartType::kFixedText ||
           previous->modifier != PartModifier::kNone || needs_grouping || !part.prefix.empty())) {
        result += U"*";
      } else {
        result += U"(";
        result += kFullWildcardRegexp;
        result += U")";
      }
    }
    // A suffix starting with a name code point after a named segment wildcard gets a backslash, so
    // it tokenizes as an escaped char rather than extending the name.
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(part.suffix[0], false)) {
      result += U"\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += U"}";
    result += modifier;
  }
  return result;
}

}  // namespace shell::url
