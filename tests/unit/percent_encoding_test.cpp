// The one percent-decoder the URL parser, the asset paths and the stored scope share,
// in its lenient and its strict form.
#include "shell/core/percent_encoding.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

using namespace std::string_literals;

TEST(PercentDecoding, EachFormTakesEveryEdgeCaseAsItsCallersNeed) {
  const std::nullopt_t refused = std::nullopt;
  struct Case {
    std::string text;
    std::string lenient;
    std::optional<std::string> strict_either_case;
    std::optional<std::string> strict_upper_only;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"show file.cogs", "show file.cogs", "show file.cogs", "show file.cogs"},
      {"%41%42", "AB", "AB", "AB"},
      {"%2F%2f", "//", "//", refused},
      {"%4a%4A", "JJ", "JJ", refused},
      {"%C3%A9", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      // Bytes, whether UTF-8 or not; a NUL stays in.
      {"%FF%00", "\xFF"s + '\0', "\xFF"s + '\0', "\xFF"s + '\0'},
      {"a+b", "a+b", "a+b", "a+b"},
      // Decoded once: an escaped "%" starts no second escape.
      {"%2541", "%41", "%41", "%41"},
      {"%%41", "%A", refused, refused},
      {"%zz", "%zz", refused, refused},
      {"%4G", "%4G", refused, refused},
      {"100%", "100%", refused, refused},
      {"%4", "%4", refused, refused},
      {"%", "%", refused, refused},
      {"%-1", "%-1", refused, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percent_decode(c.text), c.lenient);
    EXPECT_EQ(percent_decode_strict(c.text, HexDigitCase::kEither), c.strict_either_case);
    EXPECT_EQ(percent_decode_strict(c.text, HexDigitCase::kUpperOnly), c.strict_upper_only);
  }
}

TEST(PercentDecoding, HexDigitsOfEitherCaseHaveTheirValue) {
  for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(hex_digit_value(c), c - '0') << c;
  for (char c = 'a'; c <= 'f'; ++c) EXPECT_EQ(hex_digit_value(c), c - 'a' + 10) << c;
  for (char c = 'A'; c <= 'F'; ++c) EXPECT_EQ(hex_digit_value(c), c - 'A' + 10) << c;
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xC1', '\xE1'}) {
    EXPECT_EQ(hex_digit_value(c), -1) << static_cast<int>(c);
  }
}

}  // namespace
}  // namespace shell
