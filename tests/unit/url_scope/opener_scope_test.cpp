#include "shell/scope/url/opener_scope.h"

#include <gtest/gtest.h>

namespace shell::url {
namespace {

struct GlobCase {
  const char* pattern;
  const char* url;
  bool matches;
};

TEST(UrlGlob, MatchesTheWholeUrl) {
  const GlobCase cases[] = {
      {"https://*", "https://example.com/a/b?c#d", true},
      {"https://*", "https://", true},
      {"https://*", "http://example.com", false},
      {"https://*", "xhttps://example.com", false},
      {"mailto:*", "mailto:someone@example.com", true},
      {"mailto:*", "MAILTO:someone@example.com", false},
      {"tel:*", "tel:+4412345", true},
      {"tel:*", " tel:+4412345", false},
      {"*.pdf", "file:///docs/show.pdf", true},
      {"*.pdf", "file:///docs/show.pdf.exe", false},
      {"https://*/docs/*", "https://a.example/x/docs/y", true},
      {"https://*/docs/*", "https://a.example/x/doc/y", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "a/c", true},
      {"**", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"tel:?", "tel:é", true},
  };
  for (const GlobCase& c : cases) {
    EXPECT_EQ(url_glob_matches(c.pattern, c.url), c.matches) << c.pattern << " vs " << c.url;
  }
}

TEST(UrlGlob, ManyStarsOnLongTextStillAnswer) {
  const std::string pattern = std::string(50, '*') + "b";
  EXPECT_FALSE(url_glob_matches(pattern, std::string(5000, 'a')));
  EXPECT_TRUE(url_glob_matches(pattern, std::string(5000, 'a') + "b"));
}

TEST(OpenerScope, AdmitsTheDefaultUrlsOnly) {
  const OpenerScope scope({"mailto:*", "tel:*", "http://*", "https://*"}, {});
  for (const char* url :
       {"mailto:a@example.com", "tel:123", "http://example.com/a/b", "https://example.com/?q"}) {
    EXPECT_TRUE(scope.admits(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/",
                          "smb://server/share", "/usr/bin/xterm", ""}) {
    EXPECT_FALSE(scope.admits(url)) << url;
  }
}

TEST(OpenerScope, DenyWinsOverAllow) {
  const OpenerScope scope({"https://*"}, {"https://internal.example/*"});
  EXPECT_TRUE(scope.admits("https://example.com/"));
  EXPECT_FALSE(scope.admits("https://internal.example/admin"));
}

}  // namespace
}  // namespace shell::url
