// The parsed form of a LinearRegex pattern: the parser makes it, the compiler
// turns it into the program of the Pike machine.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/scope/url/linear_regex.h"

namespace shell::url::regex {

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// Bounds on the compiled program and on the per-thread state: together they
// bound the memory of a match (threads times slots).
constexpr std::size_t kMaxProgramSize = 10000;
constexpr std::size_t kMaxSlots = 512;

// The parsed pattern.
struct Node {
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
  LinearRegex::Instruction::Op assertion = LinearRegex::Instruction::Op::kInputStart;
};
using NodePtr = std::unique_ptr<Node>;

// What the parser and the compiler throw; LinearRegex::compile answers with its error.
struct ParseFailure {
  RegexError error;
};

struct ParsedPattern {
  NodePtr root;
  std::size_t group_count = 0;
  // The capture groups that no other capture group encloses, in pattern order.
  std::vector<std::size_t> outermost_groups;
};

// Parses a pattern of the "v"-flag grammar; throws ParseFailure.
ParsedPattern parse_pattern(std::u32string_view pattern);

}  // namespace shell::url::regex
