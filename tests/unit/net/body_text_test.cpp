#include "shell/net/body_text.h"

#include <gtest/gtest.h>

namespace shell::net {
namespace {

TEST(BodyText, DecodedByMarkThenCharsetThenUtf8) {
  struct Case {
    std::string body;
    std::string charset;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "", "plain"},
      {"Caf\xC3\xA9", "utf-8", "Caf\xC3\xA9"},
      {"Caf\xC3\xA9", "UTF8", "Caf\xC3\xA9"},
      {"Caf\xE9", "iso-8859-1", "Caf\xC3\xA9"},
      {"\x80 5", "windows-1252", "\xE2\x82\xAC 5"},
      {"\x93\xfa\x96\x7b", "Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC"},
      // A byte-order mark decides over the charset, and is dropped.
      {"\xEF\xBB\xBF"
       "Caf\xC3\xA9",
       "iso-8859-1", "Caf\xC3\xA9"},
      {std::string("\xFF\xFE"
                   "C\0\xE9\0",
                   6),
       "", "C\xC3\xA9"},
      {std::string("\xFE\xFF\0C\0\xE9", 6), "utf-8", "C\xC3\xA9"},
      // Without a mark, utf-16 is little-endian.
      {std::string("C\0\xE9\0", 4), "utf-16", "C\xC3\xA9"},
      // A charset that does not exist reads as UTF-8.
      {"Caf\xC3\xA9", "x-no-such-charset", "Caf\xC3\xA9"},
      // What does not decode becomes U+FFFD, and decoding goes on.
      {"a\xFF"
       "b",
       "",
       "a\xEF\xBF\xBD"
       "b"},
      {"a\xFF"
       "b",
       "x-no-such-charset",
       "a\xEF\xBF\xBD"
       "b"},
      {"a\x81 b", "Shift_JIS", "a\xEF\xBF\xBD b"},
      {std::string("\xFF\xFE"
                   "C\0\x00\xD8"
                   "D\0",
                   8),
       "",
       "C\xEF\xBF\xBD"
       "D"},
      {std::string("\xFF\xFE"
                   "C\0D",
                   5),
       "", "C\xEF\xBF\xBD"},
      {"", "iso-8859-1", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(body_text(c.body, c.charset), c.text) << c.charset << " " << c.body;
  }
}

TEST(BodyText, LongBodiesConvertWhole) {
  const std::string latin(300000, '\xE9');
  std::string utf8;
  for (std::size_t i = 0; i < latin.size(); ++i) utf8 += "\xC3\xA9";
  EXPECT_EQ(body_text(latin, "iso-8859-1"), utf8);
}

}  // namespace
}  // namespace shell::net
