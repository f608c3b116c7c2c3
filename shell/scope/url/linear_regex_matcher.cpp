/*
 * Runs a compiled program as a Pike virtual machine, with one list of threads per text position,
 * each thread holding a program counter and its own save slots. add_thread follows jumps, splits,
 * saves and assertions at once, so a list holds only threads waiting on a character or at kMatch,
 * in priority order and at most one per instruction. A new thread starts at each position until
 * some thread matches, which yields the leftmost match.
 */
#include <algorithm>

#include "shell/scope/url/linear_regex.h"
#include "shell/scope/url/text.h"

namespace shell::url {

namespace {

using Op = LinearRegex::Instruction::Op;

// Only ASCII letters, digits and underscore count, the same set as \w, and this is what \b and \B
// test.
bool is_word_character(char32_t c) {
  return c < 0x80 && (is_ascii_alphanumeric(c) || c == '_');
}

bool is_line_terminator(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

struct Thread {
  int pc;
  std::vector<long> saves;
};

// The threads of one step of the machine, in priority order, at most one per
// instruction.
class ThreadList {
 public:
  explicit ThreadList(std::size_t program_size) : visited_(program_size, 0) {}

  void clear() {
    threads.clear();
    // Bumping the generation makes every earlier mark stale without refilling visited_.
    ++generation_;
  }
  bool visit(int pc) {
    // The first thread to reach an instruction within a step wins; later arrivals have lower
    // priority and are dropped, which bounds each list by the program size.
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

bool LinearRegex::CharSet::contains(char32_t c) const {
  // Finds the last range starting at or below c: for {[a,f], [x,z]} and c = 'h', upper_bound lands
  // on [x,z], the range before it is [a,f], and 'f' < 'h' answers false.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t value, const auto& range) { return value < range.first; });
  return it != ranges.begin() && std::prev(it)->second >= c;
}

std::optional<std::vector<LinearRegex::Span>> LinearRegex::exec(std::u32string_view text) const {
  // A default-constructed LinearRegex has no program and matches nothing.
  if (program_.empty()) return std::nullopt;
  const std::size_t slot_count = 2 * (group_count_ + 1) + progress_slots_;
  // Ignoring case lowers both the pattern character and the text character, ASCII only.
  const auto folded = [this](char32_t c) { return ignore_case_ ? ascii_lower(c) : c; };
  const auto in_set = [this](const CharSet& set, char32_t c) {
    return set.contains(c) ||
           (ignore_case_ && (set.contains(ascii_lower(c)) || set.contains(ascii_upper(c))));
  };
  const auto word_at = [&](std::size_t i) { return i < text.size() && is_word_character(text[i]); };

  // Follows jumps, splits, saves and assertions from pc at position, adding
  // the threads that wait for a character (or match) to the list.
  std::vector<Thread> pending;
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
          // The y branch is pushed first, so the x branch is popped and explored first, keeping
          // its threads ahead in the list.
          pending.push_back({instruction.y, thread.saves});
          pending.push_back({instruction.x, std::move(thread.saves)});
          break;
        case Op::kSave:
          thread.saves[instruction.x] = static_cast<long>(position);
          pending.push_back({thread.pc + 1, std::move(thread.saves)});
          break;
        case Op::kRequireProgress:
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
          // at_boundary tells whether the character before position is a word character; \b holds
          // when that differs from the character at position, so in "a b" it holds at 1, 'a' being
          // a word character and ' ' not.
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
          // kChar, kSet, kAnyButLineTerminator and kMatch wait here for the main loop.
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
      // Threads already moved into next came earlier in priority, so they keep running, and a
      // later match from one of them replaces this one, as a greedy quantifier needs.
      if (instruction.op == Op::kMatch) {
        matched = std::move(thread.saves);
        break;  // threads of lower priority lose to this match
      }
      if (position >= text.size()) continue;
      const char32_t c = text[position];
      const bool consumes = instruction.op == Op::kChar  ? folded(instruction.c) == folded(c)
                            : instruction.op == Op::kSet ? in_set(sets_[instruction.x], c)
                                                         : !is_line_terminator(c);
      if (consumes) add_thread(next, thread.pc + 1, std::move(thread.saves), position + 1);
    }
    if (position >= text.size()) break;
    // Without a match so far, a match may still begin at the next position.
    if (!matched) add_thread(next, 0, std::vector<long>(slot_count, -1), position + 1);
    // Once a match exists no new threads start, so an empty list means no thread can still win.
    if (next.threads.empty()) break;
    std::swap(current, next);
  }
  if (!matched) return std::nullopt;
  std::vector<Span> groups;
  for (std::size_t group = 1; group <= group_count_; ++group) {
    const long start = (*matched)[2 * group];
    const long end = (*matched)[2 * group + 1];
    // A group off the path of the match keeps -1 in its slots and is reported as nullopt.
    groups.push_back(start >= 0 && end >= start ? Span(std::make_pair(start, end)) : std::nullopt);
  }
  return groups;
}

}  // namespace shell::url
