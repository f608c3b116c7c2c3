/*
 * Checks the URL parser against tables of inputs and the href each must serialise to. The first
 * test parses each input alone, and a case whose href is nullopt must fail to parse. The second
 * test parses a base first and then resolves the input against it through parse_url's second
 * argument. It ends by showing that an input with no scheme cannot resolve against a base with an
 * opaque path.
 */
#include "shell/scope/url/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell::url {
namespace {

// One standalone parse: the input and the exact href expected after normalisation.
struct ParseCase {
  std::string input;
  std::optional<std::string> href;  // nullopt: the parser fails
};

// The ports show that leading zeros are dropped before the range and default checks. "0443" on
// https becomes 443, which is that scheme's default and so is omitted, while "0000000000000065536"
// is still 65536 and fails.
TEST(UrlParser, ParsesAndSerialises) {
  const std::vector<ParseCase> cases = {
      {"http://example.com", "http://example.com/"},
      {"  HTTP://EXAMPLE.com:80/a  ", "http://example.com/a"},
      {"https://example.com:0443/", "https://example.com/"},
      {"https://example.com:8443", "https://example.com:8443/"},
      {"http://f:00000000000000/c", "http://f:0/c"},
      {"http://f:00000000000000000000080/c", "http://f/c"},
      {"http://f:000000000000000000000065535/c", "http://f:65535/c"},
      {"http://ex\tample.com/\na", "http://example.com/a"},
      {"http://example.com/a/./b/../c", "http://example.com/a/c"},
      {"http://example.com/a/%2e%2E/c", "http://example.com/c"},
      {"http://example.com\\a\\b", "http://example.com/a/b"},
      {"http://example.com/a b?c d#e f", "http://example.com/a%20b?c%20d#e%20f"},
      {"http://example.com/?'", "http://example.com/?%27"},
      {"foo://example.com/?'", "foo://example.com/?'"},
      {"http://example.com/é", "http://example.com/%C3%A9"},
      {"http://u:p@example.com/", "http://u:p@example.com/"},
      {"http://a@b@example.com/", "http://a%40b@example.com/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0300.0250.0.1/", "http://192.168.0.1/"},
      {"http://192.168.0.1./", "http://192.168.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[2001:DB8::1]:8000/", "http://[2001:db8::1]:8000/"},
      {"file:///home/show.cogs", "file:///home/show.cogs"},
      {"file://localhost/etc", "file:///etc"},
      {"file:///C|/x", "file:///C:/x"},
      {"data:text/plain,a b", "data:text/plain,a b"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"non-special://host/p", "non-special://host/p"},
      {"http://", std::nullopt},
      {"http://:8000/", std::nullopt},
      {"http://example.com:65536/", std::nullopt},
      {"http://f:0000000000000065536/c", std::nullopt},
      {"http://f:99999999999999999999999/c", std::nullopt},
      {"http://example.com:8x/", std::nullopt},
      {"http://exa mple.com/", std::nullopt},
      {"http://exa%mple.com/", std::nullopt},
      {"http://256.0.0.1/", std::nullopt},
      {"http://1.2.3.4.5/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://[1:2:3:4:5:6:7:8:9]/", std::nullopt},
      {"http://[::1::2]/", std::nullopt},
      {"http://café.example/", std::nullopt},
      {"no scheme", std::nullopt},
      {"", std::nullopt},
  };
  // A failed parse becomes nullopt, so it matches only the failing cases; streaming c.input names
  // the case that broke.
  for (const ParseCase& c : cases) {
    const auto url = parse_url(c.input);
    EXPECT_EQ(url ? std::optional(url->href()) : std::nullopt, c.href) << c.input;
  }
}

// One resolution: both input and base must parse, and href is the joined result.
struct RelativeCase {
  std::string input;
  std::string base;
  std::string href;
};

// The cases show that "../" climbs from the base's directory, that "?" replaces the query and
// drops the fragment, and that "#" keeps everything before it.
TEST(UrlParser, ResolvesAgainstABase) {
  const std::vector<RelativeCase> cases = {
      {"b", "http://example.com/a/", "http://example.com/a/b"},
      {"../b", "http://example.com/a/c/", "http://example.com/a/b"},
      {"/b", "http://example.com/a/", "http://example.com/b"},
      {"//other.example/x", "https://example.com/a", "https://other.example/x"},
      {"?q", "http://example.com/a?old#f", "http://example.com/a?q"},
      {"#f", "http://example.com/a?q", "http://example.com/a?q#f"},
      {"#f", "mailto:x", "mailto:x#f"},
      {"x", "file:///home/a", "file:///home/x"},
      // Empty input keeps the base's path and query and drops its fragment.
      {"", "http://example.com/a?q#f", "http://example.com/a?q"},
      {"", "file:///tmp/mock/path?q", "file:///tmp/mock/path?q"},
      {"", "file:///test?test#test", "file:///test?test"},
      {"file:", "file:///test?test#test", "file:///test?test"},
      {"?x", "file:///test?test#test", "file:///test?x"},
      {"#x", "file:///test?test#test", "file:///test?test#x"},
  };
  for (const RelativeCase& c : cases) {
    const auto base = parse_url(c.base);
    // The assertion ends the test on a bad base, so &*base below never dereferences an empty
    // optional.
    ASSERT_TRUE(base) << c.base;
    const auto url = parse_url(c.input, &*base);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input << " against " << c.base;
  }
  // mailto:x has an opaque path, so "y" has nothing to join onto and must fail, although "#f"
  // resolves against the same base above.
  const auto opaque = parse_url("mailto:x");
  EXPECT_FALSE(parse_url("y", &*opaque));
}

}  // namespace
}  // namespace shell::url
