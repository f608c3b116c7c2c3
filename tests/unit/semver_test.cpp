/*
 * Checks SemanticVersion parsing, printing and ordering against the semantic versioning rules. A
 * version has three numeric parts without leading zeros, plus optional dot-separated pre-release
 * and build identifiers. In the ordering, a pre-release sorts below its release, and build
 * metadata is ignored.
 */
#include "shell/core/semver.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(SemanticVersion, ParsesWellFormedVersions) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  const Case cases[] = {
      {"0.1.1", 0, 1, 1, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
      {"1.0.0+build.5", 1, 0, 0, {}, {"build", "5"}},
      {"1.2.3-rc-1+001", 1, 2, 3, {"rc-1"}, {"001"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // to_string must give back the exact input, so identifiers are kept as text, including the
    // leading zeros of the build identifier 001.
    const auto v = SemanticVersion::parse(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre_release, c.pre);
    EXPECT_EQ(v->build, c.build);
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemanticVersion, RefusesMalformedVersions) {
  // Refused: too few or too many parts, leading zeros in numeric parts or in a numeric pre-release
  // identifier, empty identifiers or sections, a v prefix, a trailing space, a sign, a non-digit,
  // and a major too large for 64 bits.
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
        "1.2.3+", "v1.2.3", "1.2.3 ", "-1.2.3", "1.2.x", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(SemanticVersion::parse(text)) << text;
  }
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each is lower than the next, as the standard's example lists them.
  const char* ascending[] = {"0.1.1-rc.1",
                             "0.1.1",
                             "0.1.2",
                             "0.2.0",
                             "1.0.0-alpha",
                             "1.0.0-alpha.1",
                             "1.0.0-alpha.beta",
                             "1.0.0-beta",
                             "1.0.0-beta.2",
                             "1.0.0-beta.11",
                             "1.0.0-rc.1",
                             "1.0.0",
                             "1.0.1",
                             "1.1.0",
                             "2.0.0"};
  // Adjacent pairs are compared both ways, so < and > are each tested; beta.2 sorting below
  // beta.11 shows that numeric identifiers compare as numbers, not as text.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
    EXPECT_LT(*SemanticVersion::parse(ascending[i]), *SemanticVersion::parse(ascending[i + 1]));
    EXPECT_GT(*SemanticVersion::parse(ascending[i + 1]), *SemanticVersion::parse(ascending[i]));
  }
  // Build metadata plays no part in equality.
  EXPECT_EQ(*SemanticVersion::parse("0.1.1+a"), *SemanticVersion::parse("0.1.1+b"));
}

}  // namespace
}  // namespace shell
