#include "shell/scope/url/http_allow_list.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace shell::url {
namespace {

using Outcome = HttpScopeVerdict::Outcome;

const std::string kVendorDomain = QUENBY_VENDOR_WEB_DOMAIN;
const std::string kReleaseHost = QUENBY_RELEASE_HOST;

// The allow-list of the window main, built from the same build settings.
std::vector<std::string> main_allow_list() {
  return {"http://*:8000", "https://*." + kVendorDomain, "https://" + kReleaseHost};
}

struct AllowListCase {
  std::string url;
  Outcome expected;
};

class MainAllowList : public ::testing::TestWithParam<AllowListCase> {};

TEST_P(MainAllowList, DecidesTheRequest) {
  const HttpAllowList list(main_allow_list(), {});
  const HttpScopeVerdict verdict = list.check(GetParam().url);
  EXPECT_EQ(verdict.outcome, GetParam().expected) << GetParam().url << ": " << verdict.message;
  if (verdict.outcome == Outcome::kAllowed || verdict.outcome == Outcome::kDataUrl) {
    EXPECT_TRUE(verdict.message.empty());
  } else {
    EXPECT_NE(verdict.message.find(GetParam().url), std::string::npos)
        << "the error names the URL: " << verdict.message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ShowServerAndVendor, MainAllowList,
    ::testing::ValuesIn(std::vector<AllowListCase>{
        // The show server at any IPv4 address on port 8000, plain HTTP.
        {"http://192.168.1.20:8000/gamecontrol/cogs/sync", Outcome::kAllowed},
        {"http://10.0.0.7:8000/gamecontrol/cogs/check", Outcome::kAllowed},
        {"http://127.0.0.1:8000", Outcome::kAllowed},
        {"http://127.0.0.1:8000/", Outcome::kAllowed},
        {"http://show-server.local:8000/any/path", Outcome::kAllowed},
        // Query and fragment on an admitted host and port.
        {"http://192.168.1.20:8000/gamecontrol/cogs/sync?force=1", Outcome::kAllowed},
        {"http://192.168.1.20:8000/gamecontrol/cogs/sync#top", Outcome::kAllowed},
        {"http://192.168.1.20:8000/?a=b#c", Outcome::kAllowed},
        // Another port, the default port, or HTTPS is refused.
        {"http://192.168.1.20:8001/gamecontrol/cogs/sync", Outcome::kNotAllowed},
        {"http://192.168.1.20/gamecontrol/cogs/sync", Outcome::kNotAllowed},
        {"http://192.168.1.20:80/gamecontrol/cogs/sync", Outcome::kNotAllowed},
        {"https://192.168.1.20:8000/gamecontrol/cogs/sync", Outcome::kNotAllowed},
        // Credentials do not get around the list, nor does a host that only
        // contains the admitted one.
        {"http://user:secret@192.168.1.20:8000/", Outcome::kAllowed},
        {"http://192.168.1.20:8000@evil.example/", Outcome::kNotAllowed},
        // Subdomains of the vendor domain over HTTPS, never the bare domain.
        {"https://www." + kVendorDomain + "/downloads", Outcome::kAllowed},
        {"https://a.b." + kVendorDomain + "/?q#h", Outcome::kAllowed},
        {"https://WWW." + kVendorDomain + "/", Outcome::kAllowed},
        {"https://" + kVendorDomain + "/", Outcome::kNotAllowed},
        {"https://" + kVendorDomain, Outcome::kNotAllowed},
        {"https://evil" + kVendorDomain + "/", Outcome::kNotAllowed},
        {"https://www." + kVendorDomain + ".evil.example/", Outcome::kNotAllowed},
        {"https://www." + kVendorDomain + ":8443/", Outcome::kNotAllowed},
        {"http://www." + kVendorDomain + "/", Outcome::kNotAllowed},
        // The release host over HTTPS on its default port only.
        {"https://" + kReleaseHost + "/latest.json", Outcome::kAllowed},
        {"https://" + kReleaseHost + ":443/latest.json", Outcome::kAllowed},
        {"https://" + kReleaseHost + ":444/latest.json", Outcome::kNotAllowed},
        {"http://" + kReleaseHost + "/latest.json", Outcome::kNotAllowed},
        // Other schemes.
        {"data:text/plain,hello", Outcome::kDataUrl},
        {"DATA:,x", Outcome::kDataUrl},
        {"ftp://192.168.1.20:8000/file", Outcome::kUnsupportedScheme},
        {"file:///etc/passwd", Outcome::kUnsupportedScheme},
        {"ws://192.168.1.20:8000/", Outcome::kUnsupportedScheme},
        {"javascript:alert(1)", Outcome::kUnsupportedScheme},
        // Not a URL.
        {"/gamecontrol/cogs/sync", Outcome::kInvalidUrl},
        {"http://", Outcome::kInvalidUrl},
        {"http://300.1.1.1:8000/", Outcome::kInvalidUrl},
        {"", Outcome::kInvalidUrl},
    }));

TEST(HttpAllowList, DenyWinsOverAllow) {
  const HttpAllowList list({"http://*:8000"}, {"http://10.0.0.1:8000/admin/*"});
  EXPECT_EQ(list.check("http://10.0.0.1:8000/admin/users").outcome, Outcome::kNotAllowed);
  EXPECT_EQ(list.check("http://10.0.0.1:8000/gamecontrol").outcome, Outcome::kAllowed);
  EXPECT_EQ(list.check("http://10.0.0.2:8000/admin/users").outcome, Outcome::kAllowed);
}

TEST(HttpAllowList, EmptyListAdmitsNothingButData) {
  const HttpAllowList list({}, {});
  EXPECT_EQ(list.check("http://192.168.1.20:8000/").outcome, Outcome::kNotAllowed);
  EXPECT_EQ(list.check("data:,x").outcome, Outcome::kDataUrl);
}

TEST(HttpAllowList, InvalidValueFailsEveryCheckNamingIt) {
  const std::vector<std::vector<std::string>> lists = {
      {"http://*:8000", "https://(unclosed.example"},
      {"https://example.com:99999"},
      {"relative/path"},
      {"https://bad host.example"},
  };
  for (const auto& values : lists) {
    const HttpAllowList list(values, {});
    for (const char* url :
         {"http://192.168.1.20:8000/gamecontrol/cogs/sync", "data:,x", "ftp://example.com/"}) {
      const HttpScopeVerdict verdict = list.check(url);
      EXPECT_EQ(verdict.outcome, Outcome::kInvalidScope) << values.back() << " / " << url;
      EXPECT_NE(verdict.message.find(values.back()), std::string::npos) << verdict.message;
    }
  }
}

TEST(HttpAllowList, InvalidDenyValueFailsTooSoNothingSlipsPastIt) {
  const HttpAllowList list({"http://*:8000"}, {"http://[::1"});
  EXPECT_EQ(list.check("http://192.168.1.20:8000/").outcome, Outcome::kInvalidScope);
}

struct ConversionCase {
  std::string value;
  std::string pathname;
  std::string search;
  std::string hash;
};

TEST(HttpAllowList, ConversionWidensOnlyWhatTheValueLeavesOut) {
  const std::vector<ConversionCase> cases = {
      {"http://*:8000", "*", "*", "*"},
      {"https://example.com/", "*", "*", "*"},
      {"https://example.com/?#", "*", "*", "*"},
      {"https://example.com/api/*", "/api/*", "*", "*"},
      {"https://example.com/api?v=1", "/api", "v=1", "*"},
      // A hash after the path gives an empty search, which widens too.
      {"https://example.com/api#top", "/api", "*", "top"},
  };
  for (const ConversionCase& c : cases) {
    const auto pattern = HttpAllowList::convert(c.value);
    ASSERT_TRUE(pattern.has_value()) << c.value << ": " << pattern.error();
    EXPECT_EQ(pattern->pathname(), c.pathname) << c.value;
    EXPECT_EQ(pattern->search(), c.search) << c.value;
    EXPECT_EQ(pattern->hash(), c.hash) << c.value;
  }
}

TEST(HttpAllowList, ExplicitPathAndQueryStayStrict) {
  const HttpAllowList list({"https://example.com/api?v=1"}, {});
  EXPECT_TRUE(list.check("https://example.com/api?v=1").allowed());
  EXPECT_TRUE(list.check("https://example.com/api?v=1#x").allowed());
  EXPECT_FALSE(list.check("https://example.com/api?v=2").allowed());
  EXPECT_FALSE(list.check("https://example.com/api/more?v=1").allowed());
}

TEST(HttpAllowList, ConcurrentFirstUseConvertsOnce) {
  const HttpAllowList list(main_allow_list(), {});
  std::vector<std::thread> threads;
  std::vector<int> allowed(8, 0);
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    threads.emplace_back([&, i] {
      allowed[i] = list.check("http://192.168.1.20:8000/gamecontrol/cogs/sync").allowed();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int value : allowed) EXPECT_EQ(value, 1);
}

}  // namespace
}  // namespace shell::url
