/*
 * Parses a pattern in the "v"-flag grammar into a tree of Node values by recursive descent, from
 * disjunction down through alternatives, terms, atoms and character classes. Character classes are
 * reduced while parsing to sorted, disjoint code point ranges, so escapes, nested classes, unions,
 * intersections and subtractions all end up as plain Ranges. The parser also numbers capture
 * groups, records those inside no other capture, and checks group names once the tree is complete.
 * Every error is thrown as ParseFailure, and parse_pattern hands back the tree with the group
 * data.
 */
#include "shell/scope/url/linear_regex_parser.h"

#include <algorithm>
#include <set>

#include "shell/scope/url/text.h"

namespace shell::url::regex {

namespace {

using Op = LinearRegex::Instruction::Op;

constexpr char32_t kMaxCodePoint = 0x10FFFF;
// Bounds the recursion of disjunction and character_class, so a deeply nested pattern fails with
// kTooLarge rather than recursing without limit.
constexpr std::size_t kMaxNesting = 128;

Ranges normalized(Ranges ranges) {
  // Sorts, then merges ranges that overlap or touch: {[d,f], [a,c], [b,e]} sorts to [a,c], [b,e],
  // [d,f], which merge into {[a,f]}.
  std::sort(ranges.begin(), ranges.end());
  Ranges out;
  for (const auto& range : ranges) {
    if (!out.empty() && range.first <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, range.second);
    } else {
      out.push_back(range);
    }
  }
  return out;
}

Ranges complement(const Ranges& ranges) {
  Ranges out;
  // Needs sorted, disjoint input and fills the gaps between 0 and kMaxCodePoint: {[b,y]} yields
  // {[0,a], [z,kMaxCodePoint]}, an empty input yields the whole range, and a range ending at
  // kMaxCodePoint leaves no tail.
  char32_t next = 0;
  for (const auto& [low, high] : ranges) {
    if (low > next) out.emplace_back(next, low - 1);
    next = high + 1;
  }
  if (next <= kMaxCodePoint) out.emplace_back(next, kMaxCodePoint);
  return out;
}

Ranges intersection(const Ranges& a, const Ranges& b) {
  // Compares every pair of ranges, so the cost is the product of the two sizes; the pieces are
  // normalized again.
  Ranges out;
  for (const auto& [a_low, a_high] : a) {
    for (const auto& [b_low, b_high] : b) {
      const char32_t low = std::max(a_low, b_low);
      const char32_t high = std::min(a_high, b_high);
      if (low <= high) out.emplace_back(low, high);
    }
  }
  return normalized(std::move(out));
}

Ranges united(Ranges a, const Ranges& b) {
  a.insert(a.end(), b.begin(), b.end());
  return normalized(std::move(a));
}

const Ranges kDigits{{'0', '9'}};
const Ranges kWordCharacters = normalized({{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
const Ranges kWhiteSpace = normalized({{'\t', '\r'},
                                       {' ', ' '},
                                       {0xA0, 0xA0},
                                       {0x1680, 0x1680},
                                       {0x2000, 0x200A},
                                       {0x2028, 0x2029},
                                       {0x202F, 0x202F},
                                       {0x205F, 0x205F},
                                       {0x3000, 0x3000},
                                       {0xFEFF, 0xFEFF}});

NodePtr make(Node::Kind kind) {
  auto node = std::make_unique<Node>();
  node->kind = kind;
  return node;
}

[[noreturn]] void fail(RegexError::Kind kind, std::string message) {
  throw ParseFailure{RegexError{kind, std::move(message)}};
}
[[noreturn]] void syntax_error(std::string message) {
  fail(RegexError::Kind::kSyntax, std::move(message));
}

constexpr std::u32string_view kSyntaxCharacters = U"^$\\.*+?()[]{}|/";
constexpr std::u32string_view kClassSetSyntaxCharacters = U"()[]{}/-\\|";
constexpr std::u32string_view kClassSetReservedDoublePunctuators = U"&!#$%*+,.:;<=>?@^`~";
constexpr std::u32string_view kClassSetReservedPunctuators = U"&-!#%,:;<=>@`~";

// A recursive-descent parser of the "v"-flag pattern grammar.
class PatternParser {
 public:
  explicit PatternParser(std::u32string_view pattern) : pattern_(pattern) {}

  // The top level stops only at a ')' that opens no group, which is reported here.
  NodePtr parse() {
    NodePtr node = disjunction();
    if (!at_end()) {
      syntax_error(peek() == ')' ? "Unmatched ')'" : "Lone quantifier brackets");
    }
    check_group_names(*node);
    return node;
  }

  std::size_t group_count() const { return group_count_; }
  std::vector<std::size_t> outermost_groups() && { return std::move(outermost_groups_); }

 private:
  bool at_end() const { return position_ >= pattern_.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    // Past the end peek answers 0, so callers that could meet a literal NUL check at_end as well.
    return position_ + ahead < pattern_.size() ? pattern_[position_ + ahead] : 0;
  }
  bool accept(char32_t c) {
    if (at_end() || pattern_[position_] != c) return false;
    ++position_;
    return true;
  }
  bool accept(std::u32string_view text) {
    if (pattern_.substr(position_, text.size()) != text) return false;
    position_ += text.size();
    return true;
  }
  char32_t next() {
    if (at_end()) syntax_error("\\ at end of pattern");
    return pattern_[position_++];
  }

  void enter() {
    if (++depth_ > kMaxNesting) fail(RegexError::Kind::kTooLarge, "Pattern nested too deeply");
  }
  void leave() { --depth_; }

  NodePtr disjunction() {
    enter();
    NodePtr first = alternative();
    // A single alternative is returned as its kConcat node, with no kAlternate around it.
    if (peek() != '|' || at_end()) {
      leave();
      return first;
    }
    NodePtr node = make(Node::Kind::kAlternate);
    node->children.push_back(std::move(first));
    while (accept(U'|')) node->children.push_back(alternative());
    leave();
    return node;
  }

  NodePtr alternative() {
    NodePtr node = make(Node::Kind::kConcat);
    while (!at_end() && peek() != '|' && peek() != ')') node->children.push_back(term());
    return node;
  }

  NodePtr term() {
    // Assertions are returned unquantified, so "^*" leaves '*' for the next term, where atom
    // reports "Nothing to repeat".
    if (auto assertion = try_assertion()) return assertion;
    NodePtr atom_node = atom();
    return quantified(std::move(atom_node));
  }

  NodePtr try_assertion() {
    const auto assertion = [](Op op) {
      NodePtr node = make(Node::Kind::kAssert);
      node->assertion = op;
      return node;
    };
    if (accept(U'^')) return assertion(Op::kInputStart);
    if (accept(U'$')) return assertion(Op::kInputEnd);
    if (accept(U"\\b")) return assertion(Op::kWordBoundary);
    if (accept(U"\\B")) return assertion(Op::kNotWordBoundary);
    // Checked before atom sees '(', so "(?<=" is never taken for a named group.
    if (accept(U"(?=") || accept(U"(?!") || accept(U"(?<=") || accept(U"(?<!")) {
      fail(RegexError::Kind::kUnsupported, "Lookaround assertions are not supported");
    }
    return nullptr;
  }

  NodePtr atom() {
    const char32_t c = next();
    switch (c) {
      case '.':
        return make(Node::Kind::kAny);
      case '\\':
        return atom_escape();
      case '[':
        return set_node(character_class());
      case '(':
        return group();
      case '*':
      case '+':
      case '?':
        syntax_error("Nothing to repeat");
      case '{':
        // A '{' that starts a valid quantifier such as "{2}" has no atom to repeat; any other '{',
        // and any '}' or ']' outside a class, is a lone bracket.
        syntax_error(peek_is_quantifier_body() ? "Nothing to repeat" : "Lone quantifier brackets");
      case '}':
      case ']':
        syntax_error("Lone quantifier brackets");
      default: {
        NodePtr node = make(Node::Kind::kChar);
        node->c = c;
        return node;
      }
    }
  }

  static NodePtr set_node(Ranges ranges) {
    NodePtr node = make(Node::Kind::kSet);
    node->set = std::move(ranges);
    return node;
  }

  NodePtr group() {
    NodePtr node = make(Node::Kind::kGroup);
    // "(?:" leaves the group number unset, so the group captures nothing.
    if (accept(U"?:")) {
    } else if (accept(U"?<")) {
      node->name = group_name();
      // The number is taken before the contents are parsed, so groups are numbered by their '(' in
      // pattern order and nested ones follow their parent.
      node->group = new_capture_group();
    } else if (peek() == '?') {
      fail(RegexError::Kind::kUnsupported, "Group modifiers are not supported");
    } else {
      node->group = new_capture_group();
    }
    // Only capturing groups raise capture_depth_, so a capture inside a top-level (?:...) still
    // counts as outermost.
    if (node->group >= 0) ++capture_depth_;
    node->children.push_back(disjunction());
    if (node->group >= 0) --capture_depth_;
    if (!accept(U')')) syntax_error("Unterminated group");
    return node;
  }

  int new_capture_group() {
    ++group_count_;
    // In (a(b))(c) groups 1 and 3 are outermost.
    if (capture_depth_ == 0) outermost_groups_.push_back(group_count_);
    return static_cast<int>(group_count_);
  }

  // The name of "(?<name>...)", after "(?<".
  std::u32string group_name() {
    std::u32string name;
    while (!at_end() && peek() != '>') {
      const char32_t c = next();
      // The first character must start an identifier and the rest must continue it; "(?<>" or a
      // name missing its '>' is rejected below.
      if (!(name.empty() ? is_identifier_start(c) : is_identifier_part(c))) {
        syntax_error("Invalid capture group name");
      }
      name.push_back(c);
    }
    if (name.empty() || !accept(U'>')) syntax_error("Invalid capture group name");
    return name;
  }

  // Two groups may share a name only when they lie in different alternatives,
  // so that at most one of them takes part in a match. Answers the names of
  // the groups in node.
  static std::set<std::u32string> check_group_names(const Node& node) {
    std::set<std::u32string> names;
    const auto add = [&](const std::u32string& name) {
      if (!names.insert(name).second) syntax_error("Duplicate capture group name");
    };
    for (const auto& child : node.children) {
      for (const std::u32string& name : check_group_names(*child)) {
        // Names from different alternatives are merged without the duplicate check, so
        // (?<n>a)|(?<n>b) is accepted while (?<n>a)(?<n>b) is rejected, and a group named n inside
        // another group named n also clashes.
        if (node.kind == Node::Kind::kAlternate) {
          names.insert(name);
        } else {
          add(name);
        }
      }
    }
    if (!node.name.empty()) add(node.name);
    return names;
  }

  NodePtr atom_escape() {
    // \b and \B never reach here, since try_assertion consumes them first.
    const char32_t c = next();
    // \1 to \9 and \k<name> would need backreferences.
    if (c >= '1' && c <= '9')
      fail(RegexError::Kind::kUnsupported, "Backreferences are not supported");
    if (c == 'k') fail(RegexError::Kind::kUnsupported, "Backreferences are not supported");
    if (auto ranges = class_escape(c)) return set_node(std::move(*ranges));
    NodePtr node = make(Node::Kind::kChar);
    node->c = character_escape(c, false);
    return node;
  }

  // \d \D \s \S \w \W, and the unsupported property escapes.
  std::optional<Ranges> class_escape(char32_t c) {
    switch (c) {
      case 'd':
        return kDigits;
      case 'D':
        return complement(kDigits);
      case 's':
        return kWhiteSpace;
      case 'S':
        return complement(kWhiteSpace);
      case 'w':
        return kWordCharacters;
      case 'W':
        return complement(kWordCharacters);
      case 'p':
      case 'P':
        fail(RegexError::Kind::kUnsupported, "Unicode property escapes are not supported");
      default:
        return std::nullopt;
    }
  }

  // The escape after "\" that stands for one character (c already read).
  char32_t character_escape(char32_t c, bool in_class) {
    switch (c) {
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case 'v':
        return '\v';
      case 'b':
        if (in_class) return '\b';
        break;
      case '0':
        // \0 stands for NUL only when no digit follows, so "\01" is rejected.
        if (is_ascii_digit(peek())) syntax_error("Invalid decimal escape");
        return 0;
      case 'c':
        // \cJ and \cj both give 10: 'J' is 74 and 'j' is 106, each 10 modulo 32.
        if (is_ascii_alpha(peek())) return next() % 32;
        break;
      case 'x':
        if (is_ascii_hex_digit(peek()) && is_ascii_hex_digit(peek(1))) return hex_digits(2);
        break;
      case 'u':
        return unicode_escape();
      default:
        // Syntax characters escape to themselves, e.g. \. gives '.'; inside a class the reserved
        // punctuators do too, so \- is accepted there only, and any other identity escape such as
        // \a is an error.
        if (kSyntaxCharacters.find(c) != std::u32string_view::npos) return c;
        if (in_class && kClassSetReservedPunctuators.find(c) != std::u32string_view::npos) return c;
        break;
    }
    syntax_error("Invalid escape");
  }

  char32_t hex_digits(std::size_t count) {
    char32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char32_t digit = next();
      if (!is_ascii_hex_digit(digit)) syntax_error("Invalid Unicode escape");
      // (digit | 0x20) lowers an ASCII letter, so "4F" gives 4 * 16 + 15 = 79.
      value = value * 16 + (is_ascii_digit(digit) ? digit - '0' : (digit | 0x20) - 'a' + 10);
    }
    return value;
  }

  char32_t unicode_escape() {
    if (accept(U'{')) {
      char32_t value = 0;
      std::size_t digits = 0;
      while (!at_end() && peek() != '}') {
        value = value * 16 + hex_digits(1);
        if (value > kMaxCodePoint) syntax_error("Invalid Unicode escape");
        ++digits;
      }
      if (digits == 0 || !accept(U'}')) syntax_error("Invalid Unicode escape");
      return value;
    }
    const char32_t value = hex_digits(4);
    if (value >= 0xD800 && value <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      const std::size_t saved = position_;
      position_ += 2;
      const char32_t low = hex_digits(4);
      if (low >= 0xDC00 && low <= 0xDFFF)
        return 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
      // Otherwise the second escape is left to be parsed on its own.
      position_ = saved;
    }
    return value;
  }

  // A class of the "v" flag: union, intersection ("&&") or subtraction ("--")
  // of operands, where an operand may itself be a nested class.
  Ranges character_class() {
    enter();
    const bool negated = accept(U'^');
    Ranges result;
    // "[]" gives empty ranges and matches nothing; "[^]" complements them to every code point.
    if (!accept(U']')) {
      result = class_contents();
      if (!accept(U']')) syntax_error("Unterminated character class");
    }
    leave();
    return negated ? complement(result) : result;
  }

  Ranges class_contents() {
    Ranges first = class_operand_or_range();
    // An operand followed by "&&" or "--" starts a chain of that one operator, which must run up
    // to ']', so [\w&&[a-f]--x] fails; subtraction is done as intersection with the complement.
    if (peek() == '&' && peek(1) == '&') {
      while (accept(U"&&")) first = intersection(first, class_operand());
      if (peek() != ']') syntax_error("Invalid set operation in character class");
      return first;
    }
    if (peek() == '-' && peek(1) == '-') {
      while (accept(U"--")) first = intersection(first, complement(class_operand()));
      if (peek() != ']') syntax_error("Invalid set operation in character class");
      return first;
    }
    // Without an operator the class is a union; an "&&" or "--" met later, as in [ab&&c], is an
    // error.
    while (!at_end() && peek() != ']') {
      if ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-')) {
        syntax_error("Invalid set operation in character class");
      }
      first = united(std::move(first), class_operand_or_range());
    }
    return first;
  }

  Ranges class_operand_or_range() {
    if (peek() == '[' || (peek() == '\\' && is_class_escape_letter(peek(1))))
      return class_operand();
    const char32_t low = class_set_character();
    // A '-' after a character makes a range; "[a-]" fails because ']' is then read as the range
    // end and rejected as a syntax character.
    if (!accept(U'-')) return {{low, low}};
    const char32_t high = class_set_character();
    if (high < low) syntax_error("Range out of order in character class");
    return {{low, high}};
  }

  static bool is_class_escape_letter(char32_t c) {
    return std::u32string_view(U"dDsSwWpPq").find(c) != std::u32string_view::npos;
  }

  Ranges class_operand() {
    if (accept(U'[')) return character_class();
    if (peek() == '\\' && is_class_escape_letter(peek(1))) {
      position_ += 1;
      const char32_t c = next();
      if (c == 'q')
        fail(RegexError::Kind::kUnsupported, "Class string disjunctions are not supported");
      // Only d, D, s, S, w, W, p and P remain here, and class_escape answers or fails for each, so
      // the dereference always has a value.
      return *class_escape(c);
    }
    const char32_t c = class_set_character();
    return {{c, c}};
  }

  char32_t class_set_character() {
    if (at_end()) syntax_error("Unterminated character class");
    const char32_t c = next();
    if (c == '\\') return character_escape(next(), true);
    // Doubled reserved punctuators such as "!!" are rejected in a class, and lone syntax
    // characters such as '(' or '-' must be escaped.
    if (kClassSetReservedDoublePunctuators.find(c) != std::u32string_view::npos && peek() == c) {
      syntax_error("Invalid set operation in character class");
    }
    if (kClassSetSyntaxCharacters.find(c) != std::u32string_view::npos) {
      syntax_error("Invalid character in character class");
    }
    return c;
  }

  bool peek_is_quantifier_body() const {
    std::size_t i = position_;
    std::size_t digits = 0;
    while (i < pattern_.size() && is_ascii_digit(pattern_[i])) ++i, ++digits;
    if (digits == 0) return false;
    if (i < pattern_.size() && pattern_[i] == ',') {
      ++i;
      while (i < pattern_.size() && is_ascii_digit(pattern_[i])) ++i;
    }
    return i < pattern_.size() && pattern_[i] == '}';
  }

  std::size_t decimal() {
    std::size_t value = 0;
    while (is_ascii_digit(peek())) {
      // Clamping at kMaxProgramSize + 1 keeps value * 10 from overflowing; any larger count is
      // treated as that value.
      value = std::min<std::size_t>(value * 10 + (next() - '0'), kMaxProgramSize + 1);
    }
    return value;
  }

  NodePtr quantified(NodePtr atom_node) {
    std::size_t min = 0;
    std::optional<std::size_t> max;
    if (accept(U'*')) {
    } else if (accept(U'+')) {
      min = 1;
    } else if (accept(U'?')) {
      max = 1;
    } else if (peek() == '{') {
      ++position_;
      if (!peek_is_quantifier_body()) syntax_error("Incomplete quantifier");
      min = decimal();
      max = min;
      // "{n}" sets max to n, "{n,}" leaves it unbounded, and "{n,m}" reads m.
      if (accept(U',')) max = is_ascii_digit(peek()) ? std::optional(decimal()) : std::nullopt;
      accept(U'}');
      if (max && *max < min) syntax_error("numbers out of order in {} quantifier");
    } else {
      return atom_node;
    }
    NodePtr node = make(Node::Kind::kRepeat);
    node->min = min;
    node->max = max;
    // A trailing '?' makes the quantifier lazy: "a{2,}?" gives min 2, no max and greedy false.
    node->greedy = !accept(U'?');
    node->children.push_back(std::move(atom_node));
    // A quantifier right after another, as in "a**" or "a{2}{3}", has nothing to repeat; at_end is
    // checked because peek answers 0 past the end.
    if (std::u32string_view(U"*+?{").find(peek()) != std::u32string_view::npos && !at_end()) {
      syntax_error("Nothing to repeat");
    }
    return node;
  }

  std::u32string_view pattern_;
  std::size_t position_ = 0;
  std::size_t depth_ = 0;
  std::size_t group_count_ = 0;
  std::size_t capture_depth_ = 0;
  std::vector<std::size_t> outermost_groups_;
};

}  // namespace

ParsedPattern parse_pattern(std::u32string_view pattern) {
  PatternParser parser(pattern);
  NodePtr root = parser.parse();
  const std::size_t group_count = parser.group_count();
  return {std::move(root), group_count, std::move(parser).outermost_groups()};
}

}  // namespace shell::url::regex
