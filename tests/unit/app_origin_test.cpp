#include "shell/assets/app_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/app/page_confinement.h"

namespace shell {
namespace {

struct OriginCase {
  std::string url;
  bool own;
};

// The rule by which both the grants of "plugin:" calls and the program's own
// commands tell the application's page from a page loaded from elsewhere.
TEST(AppOrigin, EveryUrlOnTheApplicationSchemeIsItsOwn) {
  const std::vector<OriginCase> cases{
      {"quenby://localhost/index.html", true},
      {"quenby://localhost", true},
      {"quenby://localhost/settings?x#y", true},
      {"QUENBY://localhost/", true},
      {"Quenby://LOCALHOST/index.html", true},
      {"quenby://another-host/index.html", true},
      {"quenby:index.html", true},
      {"http://localhost/index.html", false},
      {"https://quenby.example/", false},
      {"http://quenby://localhost/", false},
      {"quenbyx://localhost/", false},
      {"xquenby://localhost/", false},
      {"file:///quenby://localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const OriginCase& c : cases) {
    EXPECT_EQ(is_app_origin(c.url), c.own) << c.url;
    EXPECT_EQ(acl::classify_origin(c.url, app_origins()).kind,
              c.own ? acl::CallOrigin::Kind::local : acl::CallOrigin::Kind::remote)
        << c.url;
  }
}

TEST(AppOrigin, TheStartUrlIsOnTheApplicationOrigin) {
  EXPECT_EQ(app_url("/index.html"), "quenby://localhost/index.html");
  EXPECT_TRUE(is_app_origin(app_url("/index.html")));
}

// What the window's web view loads, into its page or any frame: nothing that
// another origin wrote.
TEST(PageConfinement, OnlyOwnPagesAndEmptyDocumentsLoad) {
  const std::vector<OriginCase> cases{
      {"quenby://localhost/index.html", true},
      {"QUENBY://localhost/index.html", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"http://127.0.0.1:8000/gamecontrol/cogs/check", false},
      {"https://example.org/", false},
      {"file:///etc/hostname", false},
      {"data:text/html,<script>1</script>", false},
      {"blob:quenby://localhost/6c0f", false},
      {"about:blank.example.org", false},
      {"", false},
  };
  for (const OriginCase& c : cases) EXPECT_EQ(may_load_in_page(c.url), c.own) << c.url;
}

}  // namespace
}  // namespace shell
