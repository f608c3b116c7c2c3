// The updater's settings as the configuration gives them: HTTPS endpoints, a
// minisign key, and nothing else; the harness's overrides replace them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shell/services/updater/updater_service.h"

namespace shell {
namespace {

using nlohmann::ordered_json;

std::string builtin_key() {
  std::ifstream in(QUENBY_SOURCE_DIR "/manifest/updater-dev.pub");
  std::string line;
  std::getline(in, line);
  return line;
}

std::optional<std::string> initialize(ordered_json settings,
                                      UpdaterService::TestOverrides overrides = {}) {
  AppConfiguration configuration;
  configuration.version = "0.1.1";
  if (!settings.is_null()) configuration.plugins.emplace("updater", std::move(settings));
  ServiceContext context;
  context.configuration = &configuration;
  UpdaterService service("/nowhere/quenby", std::move(overrides));
  return service.initialize(context);
}

ordered_json settings(ordered_json endpoints, std::string pubkey = builtin_key()) {
  return {{"endpoints", std::move(endpoints)}, {"pubkey", std::move(pubkey)}};
}

TEST(UpdaterSettings, OnlyHttpsEndpointsUnlessInsecureTransportIsAdmitted) {
  const std::vector<std::pair<ordered_json, std::optional<std::string>>> cases = {
      {settings({"https://releases.example/latest.json"}), std::nullopt},
      {settings({"https://releases.example/{{target}}/{{arch}}/{{current_version}}"}),
       std::nullopt},
      {settings({"http://releases.example/latest.json"}),
       "the update endpoint \"http://releases.example/latest.json\" must use https"},
      {[] {
         auto s = settings({"http://releases.example/latest.json"});
         s["allowInsecureTransport"] = true;
         return s;
       }(),
       std::nullopt},
      {[] {
         auto s = settings({"ftp://releases.example/latest.json"});
         s["allowInsecureTransport"] = true;
         return s;
       }(),
       "the update endpoint \"ftp://releases.example/latest.json\" must use https"},
      {settings({"releases.example/latest.json"}),
       "the update endpoint \"releases.example/latest.json\" is not a URL: "},
      {settings(ordered_json::array()), "`endpoints` must be a list of URLs"},
      {settings({5}), "`endpoints` must be a list of URLs"},
      {[] {
         auto s = settings({"https://releases.example/latest.json"});
         s["channel"] = "beta";
         return s;
       }(),
       "unknown updater setting `channel`"},
      {[] {
         auto s = settings({"https://releases.example/latest.json"});
         s["windows"] = {{"installMode", "passive"}};
         return s;
       }(),
       std::nullopt},
      {settings({"https://releases.example/latest.json"}, "bm90IGEga2V5"),
       "the updater's public key is not valid: the public key is not a minisign public key"},
      {ordered_json{{"endpoints", {"https://releases.example/latest.json"}}},
       "the updater has no public key"},
      {ordered_json(), "the updater settings are missing"},
  };
  for (const auto& [configured, expected] : cases) {
    const auto error = initialize(configured);
    if (expected && expected->ends_with(": ")) {
      ASSERT_TRUE(error) << configured.dump();
      EXPECT_TRUE(error->starts_with(*expected)) << *error;
    } else {
      EXPECT_EQ(error, expected) << configured.dump();
    }
  }
}

TEST(UpdaterSettings, TheHarnessOverridesAreCheckedLikeTheConfiguration) {
  const auto configured = settings({"https://releases.example/latest.json"});
  EXPECT_EQ(
      initialize(configured, {"https://127.0.0.1:4443/latest.json", std::nullopt, std::nullopt}),
      std::nullopt);
  EXPECT_EQ(
      initialize(configured, {"http://127.0.0.1:8080/latest.json", std::nullopt, std::nullopt}),
      "the update endpoint \"http://127.0.0.1:8080/latest.json\" must use https");
  EXPECT_EQ(initialize(configured, {std::nullopt, "%%%", std::nullopt}),
            "the updater's public key is not valid: the public key is not Base64 text");
}

}  // namespace
}  // namespace shell
