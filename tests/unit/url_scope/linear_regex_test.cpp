#include "shell/scope/url/linear_regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/scope/url/text.h"

namespace shell::url {
namespace {

// nullopt for "no match"; otherwise the group texts, "<undefined>" where a
// group took no part.
std::optional<std::vector<std::string>> run(std::string_view pattern, std::string_view text,
                                            bool ignore_case = false) {
  auto compiled = LinearRegex::compile(to_code_points(pattern), ignore_case);
  if (auto* error = std::get_if<RegexError>(&compiled)) {
    ADD_FAILURE() << pattern << ": " << error->message;
    return std::nullopt;
  }
  const std::u32string input = to_code_points(text);
  const auto spans = std::get<LinearRegex>(compiled).exec(input);
  if (!spans) return std::nullopt;
  std::vector<std::string> groups;
  for (const auto& span : *spans) {
    groups.push_back(span ? to_utf8(input.substr(span->first, span->second - span->first))
                          : "<undefined>");
  }
  return groups;
}

struct ExecCase {
  const char* pattern;
  const char* text;
  std::optional<std::vector<std::string>> groups;
};

TEST(LinearRegex, CapturesAsEcmaScriptDoes) {
  const std::vector<ExecCase> cases = {
      {"^(.*)$", "abc", {{"abc"}}},
      {"^([^\\/]+?)$", "a/b", std::nullopt},
      {"^([^\\/]+?)(b*)$", "aabb", {{"aa", "bb"}}},
      {"^(a+?)(a*)$", "aaa", {{"a", "aa"}}},
      {"^(a*)(a*)$", "aaa", {{"aaa", ""}}},
      {"^(.*)(.*)?$", "foobar", {{"foobar", "<undefined>"}}},
      {"^(?:(a)|b)+$", "ab", {{"<undefined>"}}},
      {"^(?:(a)|(b))+$", "ba", {{"a", "<undefined>"}}},
      {"^(blank|sourcedoc)$", "sourcedoc", {{"sourcedoc"}}},
      {"^(blank|sourcedoc)$", "blanks", std::nullopt},
      {"^(a|ab)(c|bcd)$", "abcd", {{"a", "bcd"}}},
      {"^a{2,3}$", "aaaa", std::nullopt},
      {"^(a{2,})$", "aaaa", {{"aaaa"}}},
      {"^(\\d+)-(\\w+)$", "42-x_y", {{"42", "x_y"}}},
      {"^[\\d&&[0-1]]$", "1", {{}}},
      {"^[\\d&&[0-1]]$", "2", std::nullopt},
      {"^[[a-z]--a]$", "a", std::nullopt},
      {"^[[a-z]--a]$", "b", {{}}},
      {"^[^a-c]$", "d", {{}}},
      {"^.$", "\n", std::nullopt},
      {"^\\u{1F6B2}$", "🚲", {{}}},
      {"b", "abc", {{}}},
      {"^(?<name>x)$", "x", {{"x"}}},
      {"^(?<x>a)|(?<x>b)$", "b", {{"<undefined>", "b"}}},
      {"^(?:(?<x>a)|(?<x>b))c$", "bc", {{"<undefined>", "b"}}},
      {"\\bfoo\\b", "a foo b", {{}}},
      {"^$", "", {{}}},
  };
  for (const ExecCase& c : cases) {
    EXPECT_EQ(run(c.pattern, c.text), c.groups) << c.pattern << " on " << c.text;
  }
}

TEST(LinearRegex, IgnoreCaseFoldsAscii) {
  EXPECT_TRUE(run("^foo[a-c]$", "FOOB", true));
  EXPECT_FALSE(run("^foo$", "FOO"));
}

struct ErrorCase {
  const char* pattern;
  RegexError::Kind kind;
};

TEST(LinearRegex, RefusesWhatItCannotMatchInLinearTime) {
  const std::vector<ErrorCase> cases = {
      {"(a)\\1", RegexError::Kind::kUnsupported},
      {"(?<n>a)\\k<n>", RegexError::Kind::kUnsupported},
      {"(?=a)", RegexError::Kind::kUnsupported},
      {"(?<!a)b", RegexError::Kind::kUnsupported},
      {"\\p{L}", RegexError::Kind::kUnsupported},
      {"[\\q{abc}]", RegexError::Kind::kUnsupported},
      {"\\m", RegexError::Kind::kSyntax},
      {"(?<>a)", RegexError::Kind::kSyntax},
      {"(?<1x>a)", RegexError::Kind::kSyntax},
      {"(?<a-b>a)", RegexError::Kind::kSyntax},
      {"(?<x>a)(?<x>b)", RegexError::Kind::kSyntax},
      {"(?<x>a(?<x>b))", RegexError::Kind::kSyntax},
      {"(?:(?<x>a)|b)(?<x>c)", RegexError::Kind::kSyntax},
      {"(", RegexError::Kind::kSyntax},
      {")", RegexError::Kind::kSyntax},
      {"*", RegexError::Kind::kSyntax},
      {"a**", RegexError::Kind::kSyntax},
      {"{", RegexError::Kind::kSyntax},
      {"[a-]", RegexError::Kind::kSyntax},
      {"[z-a]", RegexError::Kind::kSyntax},
      {"[(]", RegexError::Kind::kSyntax},
      {"a{3,2}", RegexError::Kind::kSyntax},
      {"a{100000}", RegexError::Kind::kTooLarge},
      {"(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
       "((((((((((((((((((((((((((((((((((((((((((((((((((a))))))))))))))))))))))))))))",
       RegexError::Kind::kTooLarge},
  };
  for (const ErrorCase& c : cases) {
    auto compiled = LinearRegex::compile(to_code_points(c.pattern), false);
    ASSERT_TRUE(std::holds_alternative<RegexError>(compiled)) << c.pattern;
    EXPECT_EQ(std::get<RegexError>(compiled).kind, c.kind) << c.pattern;
  }
}

TEST(LinearRegex, NestedQuantifiersStayLinear) {
  // (a*)*b over a long run of "a" is the classic exponential case.
  const std::string text(20000, 'a');
  EXPECT_FALSE(run("^(a*)*b$", text));
  EXPECT_TRUE(run("^(a*)*b$", text + "b"));
  EXPECT_FALSE(run("^(a|a)+$", text + "!"));
}

}  // namespace
}  // namespace shell::url
