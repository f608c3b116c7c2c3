/*
 * Translates the parsed Node tree into the flat instruction list that exec runs. Capture group g
 * records its start in save slot 2g and its end in 2g+1, with group 0 covering the whole match;
 * the slots after those mark where each optional quantifier iteration began. Quantifiers are
 * unrolled into copies of their body, joined by splits whose branch order encodes greedy or lazy
 * priority. Alternatives become chains of splits. Size limits throw ParseFailure, which
 * LinearRegex::compile returns as a RegexError.
 */
#include <algorithm>

#include "shell/scope/url/linear_regex.h"
#include "shell/scope/url/linear_regex_parser.h"

namespace shell::url {

namespace {

using regex::kMaxProgramSize;
using regex::kMaxSlots;
using regex::Node;
using regex::ParseFailure;
using Op = LinearRegex::Instruction::Op;

// Lowest and highest group numbers inside a node, to reset them per iteration.
void group_range(const Node& node, int& low, int& high) {
  // The parser numbers groups as their '(' is read, so the groups inside one subtree are
  // consecutive and [low, high] covers exactly them; high stays -1 when there are none.
  if (node.group >= 0) {
    low = std::min(low, node.group);
    high = std::max(high, node.group);
  }
  for (const auto& child : node.children) group_range(*child, low, high);
}

}  // namespace

// Turns the parsed pattern into the program of the Pike machine.
class RegexCompiler {
 public:
  explicit RegexCompiler(LinearRegex& regex) : regex_(regex) {}

  void compile(const Node& root) {
    // Slot 0 takes the start of the whole match and slot 1 its end; exec reports only groups 1 and
    // up.
    emit({Op::kSave, 0, 0});
    node(root);
    emit({Op::kSave, 0, 1});
    emit({Op::kMatch});
  }

 private:
  using Instruction = LinearRegex::Instruction;

  int emit(Instruction instruction) {
    // Every instruction passes through here, so a large unrolled quantifier stops at
    // kMaxProgramSize instead of growing without bound.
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

  void alternate(const Node& n) {
    std::vector<int> jumps_to_end;
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      if (i + 1 == n.children.size()) {
        node(*n.children[i]);
        break;
      }
      // For a|b|c the code is: split to a or onward, a, jump end, split to b or onward, b, jump
      // end, c. The earlier alternative is always the x branch, so it has priority.
      const int split = emit({Op::kSplit});
      at(split).x = here();
      node(*n.children[i]);
      jumps_to_end.push_back(emit({Op::kJump}));
      at(split).y = here();
    }
    // The jump targets are patched only now, when the end of the last alternative is known.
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
    // For /(?:(a)|(b))+/ the body holds groups 1 and 2, so slots 2 to 5 are cleared before each
    // pass; on "ab" group 1 ends up undefined once the second pass takes b.
    if (high >= 0) emit({Op::kClearSaves, 0, 2 * low, 2 * high + 2});
    if (!optional) {
      node(*n.children[0]);
      return;
    }
    // Progress slots follow the capture slots, one for each optional iteration in the program;
    // compile has already checked that the capture slots alone fit in kMaxSlots.
    const std::size_t slot = 2 * (regex_.group_count_ + 1) + regex_.progress_slots_++;
    if (slot >= kMaxSlots) {
      throw ParseFailure{RegexError{RegexError::Kind::kTooLarge, "Pattern too large"}};
    }
    emit({Op::kSave, 0, static_cast<int>(slot)});
    node(*n.children[0]);
    // With the start saved above, an optional pass that consumes nothing is dropped here, so a
    // body that can match empty, as in (a*)*, cannot take an extra empty pass.
    emit({Op::kRequireProgress, 0, static_cast<int>(slot)});
  }

  // A split between the body of a quantifier and its exit; a greedy
  // quantifier tries the body first, a lazy one the exit.
  void resolve_split(int split, int body, int exit, bool greedy) {
    at(split).x = greedy ? body : exit;
    at(split).y = greedy ? exit : body;
  }

  void repeat(const Node& n) {
    for (std::size_t i = 0; i < n.min; ++i) iteration(n, false);
    if (!n.max) {
      // Layout: loop: split, optional iteration, jump loop; the split's exit is the instruction
      // after the jump.
      const int loop = emit({Op::kSplit});
      iteration(n, true);
      emit({Op::kJump, 0, loop});
      resolve_split(loop, loop + 1, here(), n.greedy);
      return;
    }
    std::vector<int> splits;
    // Bounded counts chain one split per optional copy: a{1,3} becomes a, split, a, split, a, with
    // both splits exiting past the last copy, so matching may stop after any copy.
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
    regex::ParsedPattern parsed = regex::parse_pattern(pattern);
    LinearRegex regex;
    regex.group_count_ = parsed.group_count;
    regex.outermost_groups_ = std::move(parsed.outermost_groups);
    if (2 * (regex.group_count_ + 1) > kMaxSlots) {
      return RegexError{RegexError::Kind::kTooLarge, "Too many capture groups"};
    }
    regex.ignore_case_ = ignore_case;
    RegexCompiler(regex).compile(*parsed.root);
    return regex;
  } catch (const ParseFailure& failure) {
    return failure.error;
  }
}

}  // namespace shell::url
