/*
 * Tests the glob matcher: Glob::parse builds a pattern under given options, and matches compares
 * it with a whole string. With path options, "*" and "?" stay within one name, "**" spans whole
 * folders, ASCII case is ignored, and no wildcard matches a leading dot. Empty options give plain
 * label matching, where stars cross slashes and case counts. The cases also cover refused
 * malformed patterns, round trips through escape_glob and unescape_glob, and a pathological
 * pattern that has to finish quickly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/scope/glob/glob.h"

namespace shell::scope {
namespace {

struct MatchCase {
  std::string pattern;
  std::string text;
  bool matches;
};

// ASSERT_TRUE ends this helper at the first pattern that fails to parse and shows the parser's
// reason. The remaining cases in that list are not run.
void expect_matches(const std::vector<MatchCase>& cases, GlobOptions options) {
  for (const auto& c : cases) {
    SCOPED_TRACE("pattern \"" + c.pattern + "\" text \"" + c.text + "\"");
    std::string error;
    const auto glob = Glob::parse(c.pattern, options, &error);
    ASSERT_TRUE(glob.has_value()) << error;
    EXPECT_EQ(glob->matches(c.text), c.matches);
  }
}

TEST(PathGlob, MatchesTheWholePathWithFolderAwareWildcards) {
  expect_matches(
      {
          {"/data", "/data", true},
          {"/data", "/data/", false},
          {"/data", "/dat", false},
          {"/data", "/data/x", false},
          {"/data/*", "/data/show.cogs", true},
          {"/data/*", "/data/backups/a.cogs", false},
          {"/data/*", "/data", false},
          {"/data/*.cogs", "/data/show.cogs", true},
          {"/data/*.cogs", "/data/show.cogs.bak", false},
          {"/data/?.txt", "/data/a.txt", true},
          {"/data/?.txt", "/data/ab.txt", false},
          {"/data?x", "/data/x", false},
          {"/data/**", "/data/a", true},
          {"/data/**", "/data/a/b/c.cogs", true},
          {"/data/**", "/data", false},
          {"/data/**", "/database/a", false},
          {"/data/**/c.cogs", "/data/c.cogs", true},
          {"/data/**/c.cogs", "/data/a/b/c.cogs", true},
          {"/data/**/c.cogs", "/data/a/b/d.cogs", false},
          {"**", "/any/path/at/all", true},
          {"**/c.cogs", "/a/b/c.cogs", true},
          {"/data/[abc].txt", "/data/b.txt", true},
          {"/data/[abc].txt", "/data/d.txt", false},
          {"/data/[!abc].txt", "/data/d.txt", true},
          {"/data/[a-c]x", "/data/bx", true},
          {"/data/[]]x", "/data/]x", true},
          {"/a[/]b", "/a/b", false},
          {"", "", true},
          {"", "/", false},
      },
      kPathGlobOptions);
}

// "[!a]" refuses "A" because the case fold happens before the class is tested. "ß" is not expanded
// to "SS". "é" is two bytes in UTF-8 yet is one "?", and an invalid byte such as \xff matches only
// itself.
TEST(PathGlob, IgnoresTheCaseOfAsciiLettersOnly) {
  expect_matches(
      {
          {"/Data/Show.cogs", "/data/SHOW.COGS", true},
          {"/data/[a-c]x", "/data/BX", true},
          {"/data/[A-C]x", "/data/bx", true},
          {"/data/[!a]x", "/data/Ax", false},
          {"/data/Émile", "/data/Émile", true},
          {"/data/Émile", "/data/émile", false},
          {"/data/straße", "/data/STRASSE", false},
          {"/data/?", "/data/é", true},  // "?" takes one character, not one byte
          {"/data/\xff", "/data/\xff", true},
          {"/data/\xff", "/data/\xfe", false},
      },
      kPathGlobOptions);
}

// A leading dot must be written literally, even a class "[.]" does not take it. "**" does not
// descend into hidden folders at any depth, whereas a dot inside a name, as in "b.c", needs
// nothing special.
TEST(PathGlob, NoWildcardMatchesALeadingDot) {
  expect_matches(
      {
          {"/data/*", "/data/.persisted-scope", false},
          {"/data/?persisted-scope", "/data/.persisted-scope", false},
          {"/data/[.]x", "/data/.x", false},
          {"/data/**", "/data/.hidden/a", false},
          {"/data/**", "/data/backups/.show-1.cogs", false},
          {"/data/**", "/data/a/b.c/d", true},
          {"/data/**/x", "/data/.git/x", false},
          {"/data/*.cogs", "/data/.cogs", false},
          {"/data/*", "/data/a.b", true},
          {"/data/.persisted-scope", "/data/.persisted-scope", true},
          {"/data/.*", "/data/.persisted-scope", true},
          {"/data/**/.x", "/data/a/.x", true},
          {"**", "/a/.b", false},
      },
      kPathGlobOptions);
}

// Each pattern is refused: "**" joined to other characters, three stars, an unclosed class, a
// reversed range "z-a", and a negated class cut short.
TEST(PathGlob, MalformedPatternsAreRefusedWithAReason) {
  for (const std::string pattern :
       {"/data/a**", "/data/**b", "/***", "/data/[abc", "/data/[z-a]", "/data/[!"}) {
    SCOPED_TRACE(pattern);
    std::string error;
    EXPECT_FALSE(Glob::parse(pattern, kPathGlobOptions, &error).has_value());
    EXPECT_FALSE(error.empty());
  }
}

// With empty options "*" crosses slashes and dots, and "**" is an ordinary run of stars, accepted
// even inside a name.
TEST(LabelGlob, WithoutPathOptionsStarsCrossSlashesAndCaseCounts) {
  expect_matches(
      {
          {"main", "main", true},
          {"main", "Main", false},
          {"main", "main2", false},
          {"main*", "main2", true},
          {"*", "a/b/.c", true},
          {"a**b", "a/x/b", true},
          {"mailto:*", "mailto:someone@example.com", true},
      },
      GlobOptions{});
}

// Escaping makes each special character literal, and unescaping gives the path back exactly.
// unescape_glob returns no value for a pattern with a live wildcard, a class or an unbalanced
// bracket.
TEST(GlobEscaping, AnEscapedPathMatchesOnlyItself) {
  const std::vector<std::string> paths{"/home/op/show [live].cogs", "/home/op/what?.cogs",
                                       "/home/op/all*", "/home/op/]weird[", "/home/op/plain.cogs"};
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    const std::string escaped = escape_glob(path);
    const auto glob = Glob::parse(escaped, kPathGlobOptions);
    ASSERT_TRUE(glob.has_value());
    EXPECT_TRUE(glob->matches(path));
    EXPECT_EQ(unescape_glob(escaped), path);
  }
  EXPECT_FALSE(
      Glob::parse(escape_glob("/home/op/all*"), kPathGlobOptions)->matches("/home/op/all1"));
  EXPECT_FALSE(Glob::parse(escape_glob("/home/op/what?.cogs"), kPathGlobOptions)
                   ->matches("/home/op/whatX.cogs"));
  for (const std::string pattern : {"/a/*", "/a/?", "/a/[ab]", "/a/[!]]", "/a/[", "/a/]"}) {
    EXPECT_FALSE(unescape_glob(pattern).has_value()) << pattern;
  }
}

// The pattern is "/" followed by 200 "*a" pairs, and the text is 20000 "a"s then "b". It must fail
// because no "a" can match the final "b".
TEST(PathGlob, LongHostileInputsFinishQuickly) {
  // A backtracking matcher needs exponential time here; the position-set matcher
  // takes one pass.
  std::string pattern = "/";
  for (int i = 0; i < 200; ++i) pattern += "*a";
  const std::string text = "/" + std::string(20000, 'a') + "b";
  const auto glob = Glob::parse(pattern, kPathGlobOptions);
  ASSERT_TRUE(glob.has_value());
  EXPECT_FALSE(glob->matches(text));
}

}  // namespace
}  // namespace shell::scope
