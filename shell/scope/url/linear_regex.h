// Regular expressions matched in time linear in the input: the pattern is
// compiled to a program that a Pike virtual machine runs, every thread in
// lockstep, so no input can make it backtrack. Captures follow the priority
// rules of ECMAScript (leftmost, greedy or lazy quantifiers, captures of a
// repeated group reset on each iteration).
//
// The syntax is that of an ECMAScript pattern with the "v" flag, without the
// features no linear matcher can offer: backreferences, lookahead and
// lookbehind are reported as unsupported. Unicode property escapes and class
// string disjunctions are unsupported too. Case folding covers ASCII.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace shell::url {

struct RegexError {
  enum class Kind { kSyntax, kUnsupported, kTooLarge };
  Kind kind;
  std::string message;
};

class LinearRegex {
 public:
  // Span of a capture group in the text, or nullopt when it took no part.
  using Span = std::optional<std::pair<std::size_t, std::size_t>>;

  // An expression that matches nothing.
  LinearRegex() = default;

  static std::variant<LinearRegex, RegexError> compile(std::u32string_view pattern,
                                                       bool ignore_case);

  // The first match at the lowest position, as RegExp.prototype.exec finds it:
  // the spans of groups 1..group_count(), or nullopt when nothing matches.
  std::optional<std::vector<Span>> exec(std::u32string_view text) const;

  std::size_t group_count() const { return group_count_; }
  // The numbers of the capture groups that no other capture group encloses,
  // in pattern order.
  const std::vector<std::size_t>& outermost_groups() const { return outermost_groups_; }

  struct Instruction;
  struct CharSet {
    std::vector<std::pair<char32_t, char32_t>> ranges;  // sorted, disjoint
    bool contains(char32_t c) const;
  };

 private:
  friend class RegexCompiler;

  std::vector<Instruction> program_;
  std::vector<CharSet> sets_;
  std::size_t group_count_ = 0;
  std::vector<std::size_t> outermost_groups_;
  std::size_t progress_slots_ = 0;  // positions where optional iterations began
  bool ignore_case_ = false;
};

struct LinearRegex::Instruction {
  enum class Op {
    kChar,
    kSet,
    kAnyButLineTerminator,
    kSplit,  // try x first, then y
    kJump,
    kSave,
    kClearSaves,       // slots [x, y)
    kRequireProgress,  // fails unless the position moved past slot x
    kInputStart,
    kInputEnd,
    kWordBoundary,
    kNotWordBoundary,
    kMatch,
  };
  Op op;
  char32_t c = 0;
  int x = 0;
  int y = 0;
};

}  // namespace shell::url
