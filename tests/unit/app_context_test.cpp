// What create_app_context builds from the constants of the executable.
#include "src/lib/app_context.h"

#include <gtest/gtest.h>

namespace {

// Built once on first use and shared by every test; the constants do not change between calls.
const shell::AppContext& context() {
  static const shell::AppContext c = lib::create_app_context();
  return c;
}

TEST(AppContext, HoldsTheIdentityAndTheOneWindow) {
  const auto& config = context().configuration;
  EXPECT_EQ(config.product_name, "quenby-connector");
  EXPECT_EQ(config.version, "0.1.1");
  EXPECT_EQ(config.identifier, "zez.irevoveruzozori.dudi.voradevuv.evu");
  EXPECT_EQ(context().package.name, config.product_name);
  EXPECT_EQ(context().package.package_name, "quenby-connector");

  ASSERT_EQ(config.windows.size(), 1u);
  const auto* main = config.window("main");
  ASSERT_TRUE(main);
  // Window lookup is case-sensitive: "Main" finds nothing.
  EXPECT_EQ(config.window("Main"), nullptr);
  EXPECT_EQ(main->title, "Quenby COGS Didorezur");
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->width, 800);
  EXPECT_EQ(main->height, 600);
  EXPECT_TRUE(main->resizable && main->decorations && main->visible && main->focused &&
              main->closable);
  EXPECT_FALSE(main->fullscreen || main->maximized || main->centered || main->always_on_top);
  // No Content-Security-Policy is set in the configuration.
  EXPECT_FALSE(config.security.csp);
}

TEST(AppContext, TheVersionIs011ForTheUpdater) {
  const auto& running = context().package.version;
  // parse returns an optional that is dereferenced, so a failed parse of the literal would fail
  // the test.
  EXPECT_EQ(running, *shell::SemanticVersion::parse("0.1.1"));
  for (const char* newer : {"0.1.2", "0.2.0", "1.0.0"}) {
    // The running version must order below each later patch, minor and major release for the
    // updater to offer them.
    EXPECT_LT(running, *shell::SemanticVersion::parse(newer)) << newer;
  }
}

TEST(AppContext, PluginSettingsHoldOnlyTheUpdatersEndpointAndKey) {
  const auto* updater = context().configuration.plugin_settings("updater");
  ASSERT_TRUE(updater);
  ASSERT_EQ(updater->size(), 2u);
  // The order of members is checked as well as their names.
  EXPECT_EQ(updater->begin().key(), "endpoints");  // members in this order
  EXPECT_EQ(std::next(updater->begin()).key(), "pubkey");
  const auto& endpoints = (*updater)["endpoints"];
  ASSERT_EQ(endpoints.size(), 1u);
  EXPECT_EQ(endpoints[0],
            "https://" QUENBY_TEST_RELEASE_HOST "/quenby-releases/cogs/installer/latest.json");
  // Only the key's length, 152 characters, is checked, not its content.
  EXPECT_EQ((*updater)["pubkey"].get<std::string>().size(), 152u);
  // No other plugin has settings; plugins holds just the updater entry.
  EXPECT_EQ(context().configuration.plugin_settings("http"), nullptr);
  EXPECT_EQ(context().configuration.plugins.size(), 1u);
}

TEST(AppContext, TheDefaultIconIs32By32RgbaReferredToInPlace) {
  const auto& icon = context().default_window_icon;
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32);
  EXPECT_EQ(icon->height, 32);
  // 32 × 32 pixels × 4 bytes (RGBA) = 4096.
  EXPECT_EQ(icon->rgba.size(), 4096u);
  // Not a copy: two contexts point at the same constant pixels.
  EXPECT_EQ(lib::create_app_context().default_window_icon->rgba.data(), icon->rgba.data());
}

}  // namespace
