#include "commands/install_plugin/install_settings.h"

#include <gtest/gtest.h>

#include "commands/install_plugin/plugin_exchange.h"

namespace commands::plugin {
namespace {

using nlohmann::json;

TEST(InstallSettings, FirstMissingOrWrongSettingNamesTheError) {
  struct Case {
    std::optional<LoadedSettings> loaded;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {std::nullopt, "Store not configured"},
      {LoadedSettings{}, "Quenby not configured"},
      {LoadedSettings{std::nullopt, json("/shows/a.cogs")}, "Quenby not configured"},
      {LoadedSettings{json("10.0.0.5"), std::nullopt}, "Cogs file not configured"},
      {LoadedSettings{json("10.0.0.5"), json(5)}, "Expected a string in JSON value"},
      {LoadedSettings{json("10.0.0.5"), json(nullptr)}, "Expected a string in JSON value"},
      // `quenby` is checked only when the show file goes out, after the plugin is in place.
      {LoadedSettings{json(42), json("/shows/a.cogs")}, ""},
  };
  for (const auto& c : cases) {
    const auto settings = check_settings(c.loaded);
    if (c.error.empty()) {
      ASSERT_TRUE(settings) << settings.error();
      EXPECT_EQ(settings->cogs, "/shows/a.cogs");
      EXPECT_EQ(settings->quenby, json(42));
    } else {
      ASSERT_FALSE(settings);
      EXPECT_EQ(settings.error(), c.error);
    }
  }
}

TEST(InstallSettings, PluginsFolderIsBesideTheShowFile) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/op/shows/gala.cogs", "/home/op/shows/plugins"},
      {"/home/op/shows/gala.cogs/", "/home/op/shows/plugins"},
      {"/home/op//shows//gala.cogs", "/home/op//shows/plugins"},
      {"/gala.cogs", "/plugins"},
      {"shows/gala.cogs", "shows/plugins"},
      {"gala.cogs", "plugins"},
      {"", ""},
      {"/", ""},
      {"//", ""},
  };
  for (const auto& [show, plugins] : cases) {
    const auto folder = plugins_folder_beside(show);
    if (plugins.empty()) {
      ASSERT_FALSE(folder) << show;
      EXPECT_EQ(folder.error(), "Failed to get parent directory");
    } else {
      ASSERT_TRUE(folder) << show;
      EXPECT_EQ(*folder, plugins) << show;
    }
  }
}

TEST(PluginExchange, ShowFileTravelsAsOneCompactJsonString) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\n\"", "\"a\\n\\\"\""},
      {std::string("\x1f", 1), "\"\\u001f\""},
      {std::string("\x00\x01\x1b", 3), "\"\\u0000\\u0001\\u001b\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"back\\slash /", "\"back\\\\slash /\""},
      {"Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xAD\x7f",
       "\"Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xAD\x7f\""},
      {"", "\"\""},
      {"{\n  \"cues\": []\n}", "\"{\\n  \\\"cues\\\": []\\n}\""},
  };
  for (const auto& [text, body] : cases) EXPECT_EQ(plugin_request_body(text), body);
}

}  // namespace
}  // namespace commands::plugin
