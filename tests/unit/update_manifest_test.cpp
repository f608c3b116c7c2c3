// Reading the update manifest: dates as RFC 3339 writes them, the package of
// this platform, and the endpoint's placeholders.
#include "shell/services/updater/update_manifest.h"

#include <gtest/gtest.h>

namespace shell::update {
namespace {

// Accepted: lower-case t and z, a space as separator, fractional seconds of any length, second 60,
// and Feb 29 only in leap years, 1900 not being one. Refused: a missing offset or seconds, a bare
// dot, an offset without a colon or with hour 24, trailing text, a date alone and the empty
// string.
TEST(Rfc3339, DatesAndTimes) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"2024-05-01T12:30:00Z", true},
      {"2024-05-01t12:30:00z", true},
      {"2024-05-01 12:30:00+02:00", true},
      {"2024-05-01T12:30:00.123456-07:30", true},
      {"2024-02-29T00:00:00Z", true},  // a leap year
      {"2016-12-31T23:59:60Z", true},  // a leap second
      {"2023-02-29T00:00:00Z", false},
      {"1900-02-29T00:00:00Z", false},
      {"2024-04-31T00:00:00Z", false},
      {"2024-13-01T00:00:00Z", false},
      {"2024-05-01T24:00:00Z", false},
      {"2024-05-01T12:30:00", false},  // no offset
      {"2024-05-01T12:30Z", false},
      {"2024-05-01T12:30:00.Z", false},
      {"2024-05-01T12:30:00+0200", false},
      {"2024-05-01T12:30:00+24:00", false},
      {"2024-05-01T12:30:00Z ", false},
      {"2024-05-01", false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_rfc3339_date_time(text), valid) << text;
}

// The entry under platform_key() replaces the top-level url and signature; another platform's
// entry is ignored, and `raw` keeps the whole manifest as parsed.
TEST(UpdateManifest, ThePlatformsEntryOfThisMachineWinsOverTheTopLevelPackage) {
  const nlohmann::json manifest = {
      {"version", "1.2.3-beta.2"},
      {"url", "https://host/top"},
      {"signature", "top"},
      {"platforms",
       {{"linux-other", {{"url", "https://host/other"}, {"signature", "other"}}},
        {platform_key(), {{"url", "https://host/mine"}, {"signature", "mine"}}}}}};
  auto release = parse_manifest(manifest.dump());
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->url, "https://host/mine");
  EXPECT_EQ(release->signature, "mine");
  EXPECT_EQ(release->version.to_string(), "1.2.3-beta.2");
  EXPECT_EQ(release->raw, manifest);
}

// On other architectures nothing is expected.
TEST(UpdateManifest, ThePlatformKeyNamesTheMachineThisProgramWasBuiltFor) {
#if defined(__x86_64__)
  EXPECT_EQ(platform_key(), "linux-x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(platform_key(), "linux-aarch64");
#endif
}

TEST(UpdateManifest, WhatDoesNotReadIsNamed) {
  // 128 brackets inside the object put the innermost array past the 128-level limit. A missing or
  // wrong `version` is reported even where `url` is missing too, and a `platforms` object without
  // this machine's key names the key in the error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[1]", "it is not a JSON object"},
      {"{", "it is not JSON text"},
      {R"({"version":"1.0.0","url":"u","signature":"s","deep":)" + std::string(128, '[') +
           std::string(128, ']') + "}",
       "it is nested deeper than 128 levels"},
      {R"({"url":"u","signature":"s"})", "`version` is missing"},
      {R"({"version":1,"url":"u","signature":"s"})", "`version` is not a text"},
      {R"({"version":"1.0","url":"u","signature":"s"})",
       "`version` \"1.0\" is not a semantic version"},
      {R"({"version":"1.0.0","notes":5,"url":"u","signature":"s"})", "`notes` is not a text"},
      {R"({"version":"1.0.0","signature":"s"})", "`url` is missing"},
      {R"({"version":"1.0.0","platforms":[]})", "`platforms` is not an object"},
      {R"({"version":"1.0.0","platforms":{"linux-none":{}}})",
       "`platforms` has no package for " + platform_key()},
  };
  for (const auto& [text, error] : cases) {
    auto release = parse_manifest(text);
    // A successful parse gives the empty string, so any case that wrongly parses shows as a
    // mismatch.
    EXPECT_EQ(release ? "" : release.error(), error) << text;
  }
}

TEST(UpdateManifest, TheEndpointGetsVersionTargetAndArchitecture) {
  const auto current = *SemanticVersion::parse("0.1.1");
  // {{target}} becomes "linux", {{arch}} the build architecture, and every {{current_version}},
  // here two, becomes "0.1.1"; a URL without placeholders comes back unchanged.
  EXPECT_EQ(endpoint_url("https://h/{{target}}/{{arch}}/{{current_version}}?v={{current_version}}",
                         current),
            "https://h/linux/" + std::string(build_architecture()) + "/0.1.1?v=0.1.1");
  EXPECT_EQ(endpoint_url("https://h/latest.json", current), "https://h/latest.json");
}

}  // namespace
}  // namespace shell::update
