/*
 * Compiles a regular expression in the "v"-flag grammar into a thread-based program and runs it so
 * that each step holds at most one thread per instruction. PatternParser builds a Node tree by
 * recursive descent and throws ParseFailure on any error; compile catches it and returns it as a
 * RegexError. RegexCompiler writes instructions and character sets into the LinearRegex. Capture
 * slots 0 and 1 hold the whole match, slots 2g and 2g+1 hold group g, and progress slots follow.
 * exec advances every thread one character at a time, and thread order decides which match wins.
 */
#include "scope/url/linear_regex.h"

#include <algorithm>
#include <memory>
#include <set>

#include "scope/url/text.h"

namespace shell::url {

namespace {

using CharSet = LinearRegex::CharSet;
using Ranges = std::vector<std::pair<char32_t, char32_t>>;
using Op = LinearRegex::Instruction::Op;

constexpr char32_t kMaxCodePoint = 0x10FFFF;
// Limits recursion in disjunction and character_class, so deeply nested input fails with kTooLarge
// instead of exhausting the stack.
constexpr std::size_t kMaxNesting = 128;
// Bounds on the compiled program and on the per-thread state: together they
// bound the memory of a match (threads times slots).
constexpr std::size_t kMaxProgramSize = 10000;
constexpr std::size_t kMaxSlots = 512;

// Sorts, then merges overlapping or adjacent ranges: {{'d','f'},{'a','c'}} becomes {{'a','f'}}.
// complement and CharSet::contains depend on this sorted, disjoint form.
Ranges normalized(Ranges ranges) {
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

// Needs normalized input. {{'0','9'}} gives {{0,'/'},{':',0x10FFFF}}.
Ranges complement(const Ranges& ranges) {
  Ranges out;
  char32_t next = 0;
  for (const auto& [low, high] : ranges) {
    if (low > next) out.emplace_back(next, low - 1);
    next = high + 1;
  }
  if (next <= kMaxCodePoint) out.emplace_back(next, kMaxCodePoint);
  return out;
}

// Tests every pair of ranges, then normalizes, because the pieces can come out of order.
Ranges intersection(const Ranges& a, const Ranges& b) {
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

// ASCII only, matching \b and \B without Unicode case folding.
bool is_word_character(char32_t c) {
  return c < 0x80 && (is_ascii_alphanumeric(c) || c == '_');
}

bool is_line_terminator(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

// The parsed pattern.
struct Node {
  // Fields are used per kind: c for kChar, set for kSet, min, max and greedy for kRepeat, group
  // and name for kGroup, assertion for kAssert, and children for kConcat, kAlternate, kRepeat and
  // kGroup.
  enum class Kind { kEmpty, kChar, kSet, kAny, kConcat, kAlternate, kRepeat, kGroup, kAssert };
  Kind kind = Kind::kEmpty;
  char32_t c = 0;
  Ranges set;
  std::vector<std::unique_ptr<Node>> children;
  std::size_t min = 0;
  std::optional<std::size_t> max;  // nullopt: unbounded
  bool greedy = true;
  int group = -1;       // capture group number, -1 when not capturing
  std::u32string name;  // of a named capture group
  Op assertion = Op::kInputStart;
};
using NodePtr = std::unique_ptr<Node>;

NodePtr make(Node::Kind kind) {
  auto node = std::make_unique<Node>();
  node->kind = kind;
  return node;
}

// Carries a RegexError out of the recursive parser and the compiler up to LinearRegex::compile.
struct ParseFailure {
  RegexError error;
};

[[noreturn]] void fail(RegexError::Kind kind, std::string message) {
  throw ParseFailure{RegexError{kind, std::move(message)}};
}
[[noreturn]] void syntax_error(std::string message) {
  fail(RegexError::Kind::kSyntax, std::move(message));
}

// Characters that may be escaped to stand for themselves outside a class.
constexpr std::u32string_view kSyntaxCharacters = U"^$\\.*+?()[]{}|/";
constexpr std::u32string_view kClassSetSyntaxCharacters = U"()[]{}/-\\|";
// Inside a class, any of these doubled (such as "!!") is a syntax error.
constexpr std::u32string_view kClassSetReservedDoublePunctuators = U"&!#$%*+,.:;<=>?@^`~";
constexpr std::u32string_view kClassSetReservedPunctuators = U"&-!#%,:;<=>@`~";

// A recursive-descent parser of the "v"-flag pattern grammar.
class PatternParser {
 public:
  // Keeps a view, so the pattern must outlive the parser.
  explicit PatternParser(std::u32string_view pattern) : pattern_(pattern) {}

  // Input left over after the top-level disjunction ends at an unmatched ')'.
  NodePtr parse() {
    NodePtr node = disjunction();
    if (!at_end()) {
      syntax_error(peek() == ')' ? "Unmatched ')'" : "Lone quantifier brackets");
    }
    check_group_names(*node);
    return node;
  }

  std::size_t group_count() const { return group_count_; }
  // Rvalue-qualified because it moves the list out; call it once, after parse.
  std::vector<std::size_t> outermost_groups() && { return std::move(outermost_groups_); }

 private:
  bool at_end() const { return position_ >= pattern_.size(); }
  // Returns 0 past the end; where 0 could be a real pattern character, callers also test at_end.
  char32_t peek(std::size_t ahead = 0) const {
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
  // The message is the same whatever construct ran out of input.
  char32_t next() {
    if (at_end()) syntax_error("\\ at end of pattern");
    return pattern_[position_++];
  }

  void enter() {
    if (++depth_ > kMaxNesting) fail(RegexError::Kind::kTooLarge, "Pattern nested too deeply");
  }
  void leave() { --depth_; }

  // A single alternative is returned unwrapped; only a real '|' builds a kAlternate node.
  NodePtr disjunction() {
    enter();
    NodePtr first = alternative();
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
    // Assertions are returned before quantified runs, so "^*" leaves '*' as the next atom and
    // fails with "Nothing to repeat".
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
    // Lookarounds are refused because the thread machine only moves forward and keeps no side
    // matches. This test runs before group(), so "(?<=" never reaches the named-group branch.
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
        // A '{' that starts a valid count such as "{2}" has nothing before it to repeat; any other
        // '{' is a lone bracket.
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
    if (accept(U"?:")) {
    } else if (accept(U"?<")) {
      node->name = group_name();
      node->group = new_capture_group();
    } else if (peek() == '?') {
      fail(RegexError::Kind::kUnsupported, "Group modifiers are not supported");
    } else {
      node->group = new_capture_group();
    }
    // capture_depth_ is nonzero inside a capturing group, so new_capture_group records only groups
    // not nested in another capture.
    if (node->group >= 0) ++capture_depth_;
    node->children.push_back(disjunction());
    if (node->group >= 0) --capture_depth_;
    if (!accept(U')')) syntax_error("Unterminated group");
    return node;
  }

  // Groups are numbered from 1 in the order their '(' appears.
  int new_capture_group() {
    ++group_count_;
    if (capture_depth_ == 0) outermost_groups_.push_back(group_count_);
    return static_cast<int>(group_count_);
  }

  // The name of "(?<name>...)", after "(?<".
  std::u32string group_name() {
    std::u32string name;
    while (!at_end() && peek() != '>') {
      const char32_t c = next();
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
    const char32_t c = next();
    // Any \1 to \9 or \k fails before other escapes are tried.
    if (c >= '1' && c <= '9')
      fail(RegexError::Kind::kUnsupported, "Backreferences are not supported");
    if (c == 'k') fail(RegexError::Kind::kUnsupported, "Backreferences are not supported");
    // \d, \s, \w and their negations become sets; everything else must be a single-character
    // escape.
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
        if (is_ascii_digit(peek())) syntax_error("Invalid decimal escape");
        return 0;
      case 'c':
        if (is_ascii_alpha(peek())) return next() % 32;
        break;
      case 'x':
        if (is_ascii_hex_digit(peek()) && is_ascii_hex_digit(peek(1))) return hex_digits(2);
        break;
      case 'u':
        return unicode_escape();
      default:
        if (kSyntaxCharacters.find(c) != std::u32string_view::npos) return c;
        // Inside a class, reserved punctuators such as '-' and '&' may also be escaped to stand
        // for themselves.
        if (in_class && kClassSetReservedPunctuators.find(c) != std::u32string_view::npos) return c;
        break;
    }
    syntax_error("Invalid escape");
  }

  // Consumes exactly count hex digits. (digit | 0x20) lowercases a letter, so 'B' maps to 'b' and
  // gives 11.
  char32_t hex_digits(std::size_t count) {
    char32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char32_t digit = next();
      if (!is_ascii_hex_digit(digit)) syntax_error("Invalid Unicode escape");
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
        // Checked after each digit, so the value cannot overflow no matter how many digits are
        // written.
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
    if (!accept(U']')) {
      result = class_contents();
      if (!accept(U']')) syntax_error("Unterminated character class");
    }
    leave();
    // Negation applies after the set operations, so [^\w--\d] is everything except the letters and
    // '_'. [] matches nothing and [^] matches any code point.
    return negated ? complement(result) : result;
  }

  // The first operator seen fixes the mode: only "&&", only "--", or plain union. Mixing them, as
  // in [a&&b--c], fails. Subtraction is done as intersection with the complement.
  Ranges class_contents() {
    Ranges first = class_operand_or_range();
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
    while (!at_end() && peek() != ']') {
      if ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-')) {
        syntax_error("Invalid set operation in character class");
      }
      first = united(std::move(first), class_operand_or_range());
    }
    return first;
  }

  Ranges class_operand_or_range() {
    // Nested classes and class escapes are whole operands and cannot be range ends; only single
    // characters form a range such as a-z.
    if (peek() == '[' || (peek() == '\\' && is_class_escape_letter(peek(1))))
      return class_operand();
    const char32_t low = class_set_character();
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
      // Skips the backslash; the escape letter is read next.
      position_ += 1;
      const char32_t c = next();
      if (c == 'q')
        fail(RegexError::Kind::kUnsupported, "Class string disjunctions are not supported");
      // Every letter reaching here (d, D, s, S, w, W) yields ranges, and p and P throw inside
      // class_escape, so the dereference always has a value.
      return *class_escape(c);
    }
    const char32_t c = class_set_character();
    return {{c, c}};
  }

  char32_t class_set_character() {
    if (at_end()) syntax_error("Unterminated character class");
    const char32_t c = next();
    if (c == '\\') return character_escape(next(), true);
    if (kClassSetReservedDoublePunctuators.find(c) != std::u32string_view::npos && peek() == c) {
      syntax_error("Invalid set operation in character class");
    }
    // Unescaped syntax characters, including a lone '-', are refused inside a class.
    if (kClassSetSyntaxCharacters.find(c) != std::u32string_view::npos) {
      syntax_error("Invalid character in character class");
    }
    return c;
  }

  // Looks ahead without consuming. It accepts "{2}", "{2,}" and "{2,5}" and refuses "{}" and
  // "{,5}".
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
      // Saturates just above the program limit, so huge counts cannot overflow std::size_t.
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
      // "{2,}" leaves max unset (unbounded); "{2,5}" sets max to 5.
      if (accept(U',')) max = is_ascii_digit(peek()) ? std::optional(decimal()) : std::nullopt;
      // Always succeeds, because peek_is_quantifier_body already found the '}'.
      accept(U'}');
      if (max && *max < min) syntax_error("numbers out of order in {} quantifier");
    } else {
      return atom_node;
    }
    NodePtr node = make(Node::Kind::kRepeat);
    node->min = min;
    node->max = max;
    // A '?' right after the quantifier makes it lazy.
    node->greedy = !accept(U'?');
    node->children.push_back(std::move(atom_node));
    // A second quantifier right after the first, as in "a**", is refused.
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

// Lowest and highest group numbers inside a node, to reset them per iteration.
void group_range(const Node& node, int& low, int& high) {
  if (node.group >= 0) {
    low = std::min(low, node.group);
    high = std::max(high, node.group);
  }
  for (const auto& child : node.children) group_range(*child, low, high);
}

}  // namespace

bool LinearRegex::CharSet::contains(char32_t c) const {
  // Binary search over sorted, disjoint ranges: find the first range that starts after c, then
  // check whether the one before it reaches c. With {{'0','9'},{'a','f'}} and 'c', the previous
  // range is {'a','f'}, which contains 'c'.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t value, const auto& range) { return value < range.first; });
  return it != ranges.begin() && std::prev(it)->second >= c;
}

// Turns the parsed pattern into the program of the Pike machine.
class RegexCompiler {
 public:
  explicit RegexCompiler(LinearRegex& regex) : regex_(regex) {}

  // Wraps the pattern in saves of slots 0 and 1, so every match records its overall span before
  // kMatch.
  void compile(const Node& root) {
    emit({Op::kSave, 0, 0});
    node(root);
    emit({Op::kSave, 0, 1});
    emit({Op::kMatch});
  }

 private:
  using Instruction = LinearRegex::Instruction;

  // Returns the new instruction's index so splits and jumps can be patched once their targets are
  // known.
  int emit(Instruction instruction) {
    if (regex_.program_.size() >= kMaxProgramSize) {
      throw ParseFailure{RegexError{RegexError::Kind::kTooLarge, "Pattern too large"}};
    }
    regex_.program_.push_back(instruction);
    return static_cast<int>(regex_.program_.size() - 1);
  }
  int here() const { return static_cast<int>(regex_.program_.size()); }
  Instruction& at(int pc) { return regex_.program_[pc]; }

  void node(const Node& n) {
    switch (n.kind) {
      case Node::Kind::kEmpty:
        return;
      case Node::Kind::kChar:
        emit({Op::kChar, n.c});
        return;
      case Node::Kind::kSet:
        regex_.sets_.push_back(LinearRegex::CharSet{n.set});
        emit({Op::kSet, 0, static_cast<int>(regex_.sets_.size() - 1)});
        return;
      case Node::Kind::kAny:
        emit({Op::kAnyButLineTerminator});
        return;
      case Node::Kind::kAssert:
        emit({n.assertion});
        return;
      case Node::Kind::kConcat:
        for (const auto& child : n.children) node(*child);
        return;
      case Node::Kind::kAlternate:
        alternate(n);
        return;
      case Node::Kind::kGroup:
        group(n);
        return;
      case Node::Kind::kRepeat:
        repeat(n);
        return;
    }
  }

  // For A|B|C this emits split, A, jump, split, B, jump, C, and then every jump is patched to the
  // end. x is the preferred branch, so earlier alternatives win, as in ECMAScript.
  void alternate(const Node& n) {
    std::vector<int> jumps_to_end;
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      if (i + 1 == n.children.size()) {
        node(*n.children[i]);
        break;
      }
      const int split = emit({Op::kSplit});
      at(split).x = here();
      node(*n.children[i]);
      jumps_to_end.push_back(emit({Op::kJump}));
      at(split).y = here();
    }
    for (int jump : jumps_to_end) at(jump).x = here();
  }

  void group(const Node& n) {
    if (n.group < 0) {
      node(*n.children[0]);
      return;
    }
    emit({Op::kSave, 0, 2 * n.group});
    node(*n.children[0]);
    emit({Op::kSave, 0, 2 * n.group + 1});
  }

  // One iteration of a repeated node: groups inside it start undefined. An
  // iteration beyond the minimum count fails when it consumes nothing, as an
  // ECMAScript quantifier's does.
  void iteration(const Node& n, bool optional) {
    int low = 1 << 30;
    int high = -1;
    group_range(*n.children[0], low, high);
    if (high >= 0) emit({Op::kClearSaves, 0, 2 * low, 2 * high + 2});
    if (!optional) {
      node(*n.children[0]);
      return;
    }
    const std::size_t slot = 2 * (regex_.group_count_ + 1) + regex_.progress_slots_++;
    if (slot >= kMaxSlots) {
      throw ParseFailure{RegexError{RegexError::Kind::kTooLarge, "Pattern too large"}};
    }
    emit({Op::kSave, 0, static_cast<int>(slot)});
    node(*n.children[0]);
    emit({Op::kRequireProgress, 0, static_cast<int>(slot)});
  }

  // A split between the body of a quantifier and its exit; a greedy
  // quantifier tries the body first, a lazy one the exit.
  void resolve_split(int split, int body, int exit, bool greedy) {
    at(split).x = greedy ? body : exit;
    at(split).y = greedy ? exit : body;
  }

  // The min copies are mandatory. Unbounded repeats loop through one split. Bounded ones emit
  // max-min optional copies, each behind a split whose exit jumps past all of them: a{1,3} is a,
  // split, a, split, a.
  void repeat(const Node& n) {
    for (std::size_t i = 0; i < n.min; ++i) iteration(n, false);
    if (!n.max) {
      const int loop = emit({Op::kSplit});
      iteration(n, true);
      emit({Op::kJump, 0, loop});
      resolve_split(loop, loop + 1, here(), n.greedy);
      return;
    }
    std::vector<int> splits;
    for (std::size_t i = n.min; i < *n.max; ++i) {
      splits.push_back(emit({Op::kSplit}));
      iteration(n, true);
    }
    for (int split : splits) resolve_split(split, split + 1, here(), n.greedy);
  }

  LinearRegex& regex_;
};

std::variant<LinearRegex, RegexError> LinearRegex::compile(std::u32string_view pattern,
                                                           bool ignore_case) {
  try {
    PatternParser parser(pattern);
    const NodePtr root = parser.parse();
    LinearRegex regex;
    regex.group_count_ = parser.group_count();
    regex.outermost_groups_ = std::move(parser).outermost_groups();
    // Checked before compiling, because slot numbers are derived from the group count and must
    // stay under kMaxSlots.
    if (2 * (regex.group_count_ + 1) > kMaxSlots) {
      return RegexError{RegexError::Kind::kTooLarge, "Too many capture groups"};
    }
    regex.ignore_case_ = ignore_case;
    RegexCompiler(regex).compile(*root);
    return regex;
  } catch (const ParseFailure& failure) {
    return failure.error;
  }
}

namespace {

struct Thread {
  int pc;
  // One position per capture slot, with -1 meaning unset; a split copies the vector so each branch
  // keeps its own captures.
  std::vector<long> saves;
};

// The threads of one step of the machine, in priority order, at most one per
// instruction.
class ThreadList {
 public:
  // Bumping the generation in clear() marks every pc as unvisited without rewriting the vector
  // each step.
  explicit ThreadList(std::size_t program_size) : visited_(program_size, 0) {}

  void clear() {
    threads.clear();
    ++generation_;
  }
  bool visit(int pc) {
    if (visited_[pc] == generation_) return false;
    visited_[pc] = generation_;
    return true;
  }

  std::vector<Thread> threads;

 private:
  std::vector<std::size_t> visited_;
  std::size_t generation_ = 1;
};

}  // namespace

// Returns only groups 1 to n and leaves out the overall span. A default-constructed regex has no
// program and never matches. Each step keeps threads in priority order, so the match found is the
// leftmost one, with greedy and alternative preference as written.
std::optional<std::vector<LinearRegex::Span>> LinearRegex::exec(std::u32string_view text) const {
  if (program_.empty()) return std::nullopt;
  const std::size_t slot_count = 2 * (group_count_ + 1) + progress_slots_;
  // Case folding covers ASCII letters only.
  const auto folded = [this](char32_t c) { return ignore_case_ ? ascii_lower(c) : c; };
  const auto in_set = [this](const CharSet& set, char32_t c) {
    return set.contains(c) ||
           (ignore_case_ && (set.contains(ascii_lower(c)) || set.contains(ascii_upper(c))));
  };
  const auto word_at = [&](std::size_t i) { return i < text.size() && is_word_character(text[i]); };

  // Follows jumps, splits, saves and assertions from pc at position, adding
  // the threads that wait for a character (or match) to the list.
  std::vector<Thread> pending;
  // Uses an explicit stack instead of recursion. Because a split pushes y before x, x is followed
  // first and so reaches the list first, keeping priority order. visit lets only the first,
  // highest-priority arrival at each pc survive.
  const auto add_thread = [&](ThreadList& list, int start_pc, std::vector<long> saves,
                              std::size_t position) {
    pending.push_back({start_pc, std::move(saves)});
    while (!pending.empty()) {
      Thread thread = std::move(pending.back());
      pending.pop_back();
      if (!list.visit(thread.pc)) continue;
      const Instruction& instruction = program_[thread.pc];
      switch (instruction.op) {
        case Op::kJump:
          pending.push_back({instruction.x, std::move(thread.saves)});
          break;
        case Op::kSplit:
          pending.push_back({instruction.y, thread.saves});
          pending.push_back({instruction.x, std::move(thread.saves)});
          break;
        case Op::kSave:
          thread.saves[instruction.x] = static_cast<long>(position);
          pending.push_back({thread.pc + 1, std::move(thread.saves)});
          break;
        case Op::kRequireProgress:
          // Passes only when the body consumed at least one character since its progress slot was
          // saved.
          if (thread.saves[instruction.x] < static_cast<long>(position)) {
            pending.push_back({thread.pc + 1, std::move(thread.saves)});
          }
          break;
        case Op::kClearSaves:
          std::fill(thread.saves.begin() + instruction.x, thread.saves.begin() + instruction.y, -1);
          pending.push_back({thread.pc + 1, std::move(thread.saves)});
          break;
        case Op::kInputStart:
        case Op::kInputEnd:
        case Op::kWordBoundary:
        case Op::kNotWordBoundary: {
          // at_boundary is whether the character before position is a word character. In "ab" at
          // position 0 that is false while 'a' is one, so \b holds.
          const bool at_boundary = position > 0 && word_at(position - 1);
          const bool holds = instruction.op == Op::kInputStart ? position == 0
                             : instruction.op == Op::kInputEnd ? position == text.size()
                             : instruction.op == Op::kWordBoundary
                                 ? at_boundary != word_at(position)
                                 : at_boundary == word_at(position);
          if (holds) pending.push_back({thread.pc + 1, std::move(thread.saves)});
          break;
        }
        default:
          list.threads.push_back(std::move(thread));
          break;
      }
    }
  };

  ThreadList current(program_.size());
  ThreadList next(program_.size());
  std::optional<std::vector<long>> matched;
  current.clear();
  add_thread(current, 0, std::vector<long>(slot_count, -1), 0);
  for (std::size_t position = 0;; ++position) {
    next.clear();
    for (Thread& thread : current.threads) {
      const Instruction& instruction = program_[thread.pc];
      if (instruction.op == Op::kMatch) {
        matched = std::move(thread.saves);
        // Threads before this one have already moved into next and may still produce a longer or
        // preferred match, which then replaces matched.
        break;  // threads of lower priority lose to this match
      }
      // At the end of the text nothing is consumed; the loop only looks for threads sitting on
      // kMatch.
      if (position >= text.size()) continue;
      const char32_t c = text[position];
      // Any instruction other than kChar or kSet reaching here is kAnyButLineTerminator.
      const bool consumes = instruction.op == Op::kChar  ? folded(instruction.c) == folded(c)
                            : instruction.op == Op::kSet ? in_set(sets_[instruction.x], c)
                                                         : !is_line_terminator(c);
      if (consumes) add_thread(next, thread.pc + 1, std::move(thread.saves), position + 1);
    }
    if (position >= text.size()) break;
    // Without a match so far, a match may still begin at the next position.
    if (!matched) add_thread(next, 0, std::vector<long>(slot_count, -1), position + 1);
    // No live threads means no later match is possible.
    if (next.threads.empty()) break;
    std::swap(current, next);
  }
  if (!matched) return std::nullopt;
  std::vector<Span> groups;
  for (std::size_t group = 1; group <= group_count_; ++group) {
    const long start = (*matched)[2 * group];
    const long end = (*matched)[2 * group + 1];
    // A group that took no part in the match, or whose slots are unset, is reported as nullopt.
    groups.push_back(start >= 0 && end >= start ? Span(std::make_pair(start, end)) : std::nullopt);
  }
  return groups;
}

}  // namespace shell::url
