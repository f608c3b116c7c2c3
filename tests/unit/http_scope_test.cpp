// The HTTP allow-list as the build makes it, through the URL-pattern matcher
// the fetch service uses.
#include <gtest/gtest.h>

#include "shell/scope/url/http_allow_list.h"
#include "src/lib/app_context.h"

namespace {

// Items without a "url" member are skipped.
std::vector<std::string> urls(const std::vector<shell::acl::ScopeItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    if (auto url = item.text_member("url")) out.emplace_back(*url);
  }
  return out;
}

TEST(HttpScope, TheBuiltAllowListAdmitsTheShowServerOnly) {
  const auto context = lib::create_app_context();
  const auto* scope = context.authority->command_scope(1);
  ASSERT_TRUE(scope);
  // A pattern added to or lost from the build changes this count.
  ASSERT_EQ(urls(scope->allow).size(), 3u);
  const shell::url::HttpAllowList list(urls(scope->allow), urls(scope->deny));

  struct Case {
    const char* url;
    bool admitted;
  };
  const Case cases[] = {
      {"http://192.168.1.20:8000/gamecontrol/cogs/sync", true},
      {"http://10.0.0.7:8000/gamecontrol/cogs/check?x=1#f", true},
      {"http://192.168.1.20:8001/gamecontrol/cogs/sync", false},
      {"https://192.168.1.20:8000/gamecontrol/cogs/sync", false},
      {"https://www." QUENBY_TEST_VENDOR_DOMAIN "/", true},
      {"https://" QUENBY_TEST_VENDOR_DOMAIN "/", false},
      {"https://" QUENBY_TEST_RELEASE_HOST "/quenby-releases/cogs/installer/latest.json", true},
      {"http://" QUENBY_TEST_RELEASE_HOST "/", false},
  };
  for (const auto& c : cases) {
    const auto verdict = list.check(c.url);
    // kInvalidScope points at the list rather than at the URL, so it must never come up here.
    EXPECT_NE(verdict.outcome, shell::url::HttpScopeVerdict::Outcome::kInvalidScope)
        << verdict.message;
    EXPECT_EQ(verdict.allowed(), c.admitted) << c.url << ": " << verdict.message;
  }
  // All four HTTP commands carry the same list under their own ids.
  for (std::uint64_t id = 2; id <= 4; ++id) {
    // Only the allow lists are compared for commands 2 to 4.
    ASSERT_TRUE(context.authority->command_scope(id));
    EXPECT_EQ(context.authority->command_scope(id)->allow, scope->allow);
  }
}

}  // namespace
