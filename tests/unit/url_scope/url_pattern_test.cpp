#include "shell/scope/url/url_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell::url {
namespace {

struct MatchCase {
  std::string pattern;
  std::string url;
  bool matches;
};

class ConstructorString : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ConstructorString, Matches) {
  const auto pattern = UrlPattern::create(GetParam().pattern);
  ASSERT_TRUE(pattern.has_value()) << GetParam().pattern << ": " << pattern.error();
  const auto result = pattern->test(GetParam().url);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, GetParam().matches) << GetParam().pattern << " vs " << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConstructorString,
    ::testing::ValuesIn(std::vector<MatchCase>{
        // Ports: explicit, default ones removed, wildcards.
        {"http://*:8000", "http://10.1.2.3:8000/", true},
        {"http://*:8000", "http://10.1.2.3:8000", true},
        {"http://*:8000/", "http://10.1.2.3:8000/x", false},
        {"http://example.com:80/", "http://example.com/", true},
        {"https://example.com:443/", "https://example.com:443/", true},
        {"https://example.com/", "https://example.com:8443/", false},
        {"https://example.com:*/", "https://example.com:8443/", true},
        {"https://example.com:(80|8080)/", "https://example.com:8080/", true},
        {"https://example.com:(80|8080)/", "https://example.com:8081/", false},
        // Wildcards in the host: "*" crosses dots, ":name" does not.
        {"https://*.example.com/", "https://a.b.example.com/", true},
        {"https://*.example.com/", "https://example.com/", false},
        {"https://:sub.example.com/", "https://a.example.com/", true},
        {"https://:sub.example.com/", "https://a.b.example.com/", false},
        {"https://{*.}?example.com/", "https://example.com/", true},
        {"https://EXAMPLE.com/", "https://example.COM/", true},
        {"http://192.168.0.1/", "http://0xC0.168.0.1/", true},
        {"http://[\\:\\:1]/", "http://[0:0::1]/", true},
        // Wildcards and groups in the path.
        {"https://example.com/files/*", "https://example.com/files/a/b", true},
        {"https://example.com/files/*", "https://example.com/file", false},
        {"https://example.com/:dir/:file", "https://example.com/a/b", true},
        {"https://example.com/:dir/:file", "https://example.com/a/b/c", false},
        {"https://example.com/:dir/:file?", "https://example.com/a", true},
        {"https://example.com/:dirs+/end", "https://example.com/a/b/c/end", true},
        {"https://example.com/:dirs+/end", "https://example.com/end", false},
        {"https://example.com/:dirs*/end", "https://example.com/end", true},
        {"https://example.com/:id(\\d+)", "https://example.com/42", true},
        {"https://example.com/:id(\\d+)", "https://example.com/4x2", false},
        {"https://example.com/{docs/}?index.html", "https://example.com/index.html", true},
        {"https://example.com/a/../b", "https://example.com/b", true},
        {"https://example.com/%7Euser", "https://example.com/~user", false},
        {"https://example.com/caf%C3%A9", "https://example.com/café", true},
        // Escapes make special characters literal.
        {"https://example.com/\\*", "https://example.com/*", true},
        {"https://example.com/\\*", "https://example.com/x", false},
        {"https://example.com/a\\:b", "https://example.com/a:b", true},
        {"https://example.com/a\\?b", "https://example.com/a?b", true},
        {"https://example.com/a\\{b\\}", "https://example.com/a%7Bb%7D", true},
        {"https://example.com/\\(x\\)", "https://example.com/(x)", true},
        // Search and hash: left out means any, spelled means exactly that.
        {"https://example.com/p", "https://example.com/p?q=1#h", true},
        {"https://example.com/p?q=1", "https://example.com/p?q=1", true},
        {"https://example.com/p?q=1", "https://example.com/p?q=2", false},
        {"https://example.com/p?*", "https://example.com/p?anything", true},
        // "?" right after a group or wildcard is its modifier, not a search.
        {"https://example.com/:id?q", "https://example.com/xq", true},
        {"https://example.com/:id?q", "https://example.com/x?q", false},
        {"https://example.com/:id\\?q", "https://example.com/x?q", true},
        {"https://example.com/p#top", "https://example.com/p#bottom", false},
        // Schemes.
        {"http{s}?://example.com/", "https://example.com/", true},
        {"http{s}?://example.com/", "ftp://example.com/", false},
        {"(http|https)://example.com/", "https://example.com/", true},
        {"mailto\\:*", "mailto:someone@example.com", true},
        {"data\\:*", "data:text/plain,hi", true},
        {"file:///home/*", "file:///home/show.cogs", true},
        // Credentials.
        {"https://user\\:pass@example.com", "https://user:pass@example.com/", true},
        {"https://user\\:pass@example.com", "https://user:other@example.com/", false},
        // The URL under test must parse.
        {"https://*", "https://exa mple.com/", false},
        {"https://*", "not a url", false},
    }));

TEST(UrlPattern, RefusesInvalidPatterns) {
  const std::vector<std::string> invalid = {
      "/relative/without/base",
      "https://example.com/:id(",
      "https://example.com/:id(\\d+",
      "https://example.com/(?=lookahead)",
      "https://example.com/:a/:a",
      "https://example.com/{unclosed",
      "https://example.com/:",
      "https://example.com:99999/",
      "https://example.com:-1/",
      "https://bad host/",
      "https://bad%host/",
      "https://[::1/",
      "https://[xyz]/",
      "ht tp://example.com/",
      "https://example.com/(\\m)",
      "https://example.com/([a-)",
      "https://example.com/\\",
  };
  for (const std::string& text : invalid) {
    const auto pattern = UrlPattern::create(text);
    EXPECT_FALSE(pattern.has_value()) << text;
    if (!pattern.has_value()) {
      EXPECT_FALSE(pattern.error().empty()) << text;
    }
  }
}

TEST(UrlPattern, ReportsBackreferencesAsUnsupported) {
  const auto backreference = UrlPattern::create(UrlPatternInit{.pathname = "/(a)(\\1)"});
  ASSERT_FALSE(backreference.has_value());
  EXPECT_NE(backreference.error().find("Unsupported"), std::string::npos) << backreference.error();
  const auto lookahead = UrlPattern::create(UrlPatternInit{.pathname = "/((?!x).)"});
  ASSERT_FALSE(lookahead.has_value());
  EXPECT_NE(lookahead.error().find("Unsupported"), std::string::npos) << lookahead.error();
}

TEST(UrlPattern, NormalisesThePatternStrings) {
  const auto pattern =
      UrlPattern::create("https://User@EXAMPLE.com:443/a/./b/../c/:id(\\d+)\\?q#h");
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  EXPECT_EQ(pattern->protocol(), "https");
  EXPECT_EQ(pattern->username(), "User");
  EXPECT_EQ(pattern->password(), "*");
  EXPECT_EQ(pattern->hostname(), "example.com");
  EXPECT_EQ(pattern->port(), "");
  EXPECT_EQ(pattern->pathname(), "/a/c/:id(\\d+)");
  EXPECT_EQ(pattern->search(), "q");
  EXPECT_EQ(pattern->hash(), "h");
  EXPECT_TRUE(pattern->has_regexp_groups());
}

TEST(UrlPattern, ExecReportsNamedAndNumberedGroups) {
  const auto pattern = UrlPattern::create("https://*.example.com/:section/:page?/*");
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  const auto result = pattern->exec(std::string("https://docs.example.com/guide/x/y/z"));
  ASSERT_TRUE(result.has_value() && result->has_value());
  const UrlPatternResult& match = **result;
  EXPECT_EQ(match.hostname.input, "docs.example.com");
  ASSERT_EQ(match.hostname.groups.size(), 1u);
  EXPECT_EQ(match.hostname.groups[0],
            (std::pair<std::string, std::optional<std::string>>{"0", "docs"}));
  ASSERT_EQ(match.pathname.groups.size(), 3u);
  EXPECT_EQ(match.pathname.groups[0].first, "section");
  EXPECT_EQ(match.pathname.groups[0].second, "guide");
  EXPECT_EQ(match.pathname.groups[1].first, "page");
  EXPECT_EQ(match.pathname.groups[1].second, "x");
  EXPECT_EQ(match.pathname.groups[2].first, "0");
  EXPECT_EQ(match.pathname.groups[2].second, "y/z");
}

TEST(UrlPattern, OptionalGroupThatTakesNoPartIsUndefined) {
  const auto pattern = UrlPattern::create(UrlPatternInit{.pathname = "/:a/:b?"});
  ASSERT_TRUE(pattern.has_value());
  const auto result = pattern->exec(UrlPatternInit{.pathname = "/x"});
  ASSERT_TRUE(result.has_value() && result->has_value());
  ASSERT_EQ((**result).pathname.groups.size(), 2u);
  EXPECT_EQ((**result).pathname.groups[1].second, std::nullopt);
}

struct GroupCase {
  std::string pathname;
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

// Named groups inside a regexp group belong to that regexp: each name of the
// pattern reports the text of its own part, wherever the inner groups sit.
TEST(UrlPattern, GroupsInsideARegexpGroupAreNotPatternGroups) {
  const std::vector<GroupCase> cases = {
      {"/:foo((?<x>a))", "/a", {{"foo", "a"}}},
      {"/foo/(bar(?<x>baz))", "/foo/barbaz", {{"0", "barbaz"}}},
      {"/:foo((?<x>xxx))/:bar", "/xxx/yyy", {{"foo", "xxx"}, {"bar", "yyy"}}},
      {"/((?<x>a)(?<y>b)?)/*", "/a/z", {{"0", "a"}, {"1", "z"}}},
      {"/:foo(a(?<x>(?:b|c)+)d)?/:bar", "/abcd/e", {{"foo", "abcd"}, {"bar", "e"}}},
      {"/:foo(a(?<x>(?:b|c)+)d)?/:bar", "/e", {{"foo", std::nullopt}, {"bar", "e"}}},
  };
  for (const GroupCase& c : cases) {
    const auto pattern = UrlPattern::create(UrlPatternInit{.pathname = c.pathname});
    ASSERT_TRUE(pattern.has_value()) << c.pathname << ": " << pattern.error();
    const auto result = pattern->exec(UrlPatternInit{.pathname = c.input});
    ASSERT_TRUE(result.has_value() && result->has_value()) << c.pathname << " on " << c.input;
    EXPECT_EQ((**result).pathname.groups, c.groups) << c.pathname << " on " << c.input;
  }
}

TEST(UrlPattern, RefusesRepeatedGroupNamesInsideRegexpGroups) {
  // A repeated part copies its regexp, and with it the inner group's name.
  for (const std::string pathname :
       {"/:foo((?<x>a))+", "{/:foo((?<x>a|b))}*", "/:a((?<x>a))/:b((?<x>b))"}) {
    const auto pattern = UrlPattern::create(UrlPatternInit{.pathname = pathname});
    EXPECT_FALSE(pattern.has_value()) << pathname;
  }
}

TEST(UrlPattern, IgnoreCaseAppliesToPathSearchAndHashOnly) {
  const auto pattern = UrlPattern::create("https://example.com/Shows/*\\?Mode=*", std::nullopt,
                                          {.ignore_case = true});
  ASSERT_TRUE(pattern.has_value());
  EXPECT_TRUE(*pattern->test(std::string("https://example.com/shows/a?mode=b")));
  const auto strict = UrlPattern::create("https://example.com/Shows/*");
  EXPECT_FALSE(*strict->test(std::string("https://example.com/shows/a")));
}

TEST(UrlPattern, RelativePatternResolvesAgainstBase) {
  const auto pattern = UrlPattern::create("../api/:name", "https://example.com/app/page/");
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  EXPECT_EQ(pattern->pathname(), "/app/api/:name");
  EXPECT_TRUE(*pattern->test(std::string("https://example.com/app/api/x")));
  EXPECT_FALSE(*pattern->test(std::string("http://example.com/app/api/x")));
}

TEST(UrlPattern, InitInputWithBaseUrlIsAnError) {
  const auto pattern = UrlPattern::create(UrlPatternInit{});
  ASSERT_TRUE(pattern.has_value());
  EXPECT_FALSE(pattern->test(UrlPatternInit{.pathname = "/x"}, "https://example.com").has_value());
  EXPECT_TRUE(*pattern->test(std::string("/x"), "https://example.com"));
}

TEST(UrlPattern, AdversarialPatternsFinishWithTheRightAnswer) {
  // Shapes that make a backtracking engine take exponential time.
  const std::string long_segment(3000, 'a');
  const auto nested = UrlPattern::create(UrlPatternInit{.pathname = "/((?:a+)+)b"});
  ASSERT_TRUE(nested.has_value()) << nested.error();
  EXPECT_FALSE(*nested->test(UrlPatternInit{.pathname = "/" + long_segment}));
  EXPECT_TRUE(*nested->test(UrlPatternInit{.pathname = "/" + long_segment + "b"}));

  std::string many_groups = "/";
  for (int i = 0; i < 40; ++i) many_groups += "{:g" + std::to_string(i) + "}*";
  const auto repeated = UrlPattern::create(UrlPatternInit{.pathname = many_groups + "/end"});
  ASSERT_TRUE(repeated.has_value()) << repeated.error();
  EXPECT_FALSE(*repeated->test(UrlPatternInit{.pathname = "/" + long_segment}));
}

}  // namespace
}  // namespace shell::url
