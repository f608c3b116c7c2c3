/*
 * Checks two helpers of plugin installation against tables of inputs. check_settings turns the
 * optionally loaded store settings into the cogs path and the quenby value, or into the first
 * error it meets. plugins_folder_beside derives the plugins folder from the show file's path. Each
 * test walks its table and compares either the value or the exact error text.
 */
#include "src/commands/install_plugin/install_settings.h"

#include <gtest/gtest.h>

#include "src/commands/install_plugin/plugin_exchange.h"

namespace commands::plugin {
namespace {

using nlohmann::json;

// The cases follow the order in which errors are checked: a missing store first, then quenby, then
// cogs, then the type of cogs. The last case shows that a non-string quenby still passes at this
// stage.
TEST(InstallSettings, FirstMissingOrWrongSettingNamesTheError) {
  struct Case {
    std::optional<LoadedSettings> loaded;
    std::string error;  // empty: accepted
  };
  // Every accepted case must carry the cogs path "/shows/a.cogs" and quenby 42, because the
  // success branch below checks those fixed values.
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
      // Printing the error on failure makes a wrongly refused case readable in the test log.
      ASSERT_TRUE(settings) << settings.error();
      EXPECT_EQ(settings->cogs, "/shows/a.cogs");
      EXPECT_EQ(settings->quenby, json(42));
    } else {
      ASSERT_FALSE(settings);
      EXPECT_EQ(settings.error(), c.error);
    }
  }
}

// A trailing slash and doubled slashes next to the file name are dropped, while doubled slashes
// higher up are kept. For example, "/home/op//shows//gala.cogs" gives "/home/op//shows/plugins".
// Paths with no usable parent, such as "" or "/", are refused.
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
    // An empty expected folder marks a refused case, and every refusal must carry the same
    // message.
    if (plugins.empty()) {
      ASSERT_FALSE(folder) << show;
      EXPECT_EQ(folder.error(), "Failed to get parent directory");
    } else {
      ASSERT_TRUE(folder) << show;
      EXPECT_EQ(*folder, plugins) << show;
    }
  }
}

// The body is the show file's text encoded as one JSON string. Control characters become escapes,
// quote and backslash are escaped, and forward slash and bytes from 0x7f up pass unchanged. The
// result has no line breaks.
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

// Only a bare dotted IPv4 address with four parts, each up to 255 with no leading zeros, or a host
// name of dot-separated labels of letters, digits and inner hyphens up to 63 characters, gives a
// URL. Ports, paths, queries, user parts, brackets, spaces, underscores and a trailing dot are
// refused.
TEST(PluginExchange, OnlyAHostAloneMakesTheAddress) {
  const std::pair<std::string, bool> cases[] = {
      {"192.168.0.2", true},
      {"10.0.0.1", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"localhost", true},
      {"show-server.local", true},
      {"Quenby-1.stage.example", true},
      {"", false},
      {"127.0.0.1:8000", false},
      {"127.0.0.1:45213/x?", false},
      {"127.0.0.1/x", false},
      {"127.0.0.1?q", false},
      {"127.0.0.1#", false},
      {"operator@127.0.0.1", false},
      {"[::1]", false},
      {" 127.0.0.1", false},
      {"127.0.0.1 ", false},
      {"192.168.000.2", false},
      {"127.0.0.01", false},
      {"256.1.1.1", false},
      {"192.168.0", false},
      {"127.1", false},
      {"1.2.3.4.5", false},
      {"show.0x7f", false},
      {"2130706433", false},
      {"-show.example", false},
      {"show-.example", false},
      {"show..example", false},
      {"show.example.", false},
      {"show_server", false},
      {"shÃ¶w.example", false},
      {std::string(64, 'a') + ".example", false},
      {std::string(63, 'a') + ".example", true},
  };
  for (const auto& [host, taken] : cases) {
    // An accepted host is placed between a fixed scheme and a fixed port and path, as the
    // expectation below spells out.
    const auto url = plugin_exchange_url(host);
    EXPECT_EQ(url.has_value(), taken) << host;
    if (url) {
      EXPECT_EQ(*url, "http://" + host + ":8000/gamecontrol/cogs/plugin");
    }
  }
}

}  // namespace
}  // namespace commands::plugin
