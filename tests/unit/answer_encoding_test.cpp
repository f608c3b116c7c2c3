// How answers travel to the page: text values and bytes after tags of their
// own, everything else as one JSON envelope; and the UTF-8 check that decides it.
#include <gtest/gtest.h>

#include "shell/core/utf8.h"
#include "shell/ipc/transport.h"

namespace shell {
namespace {

TEST(Utf8Check, FindsTheFaultWhereverItFallsInTheEightByteBlocks) {
  const std::string ascii = "0123456789abcdef0123";
  // A bad byte, a truncated sequence and a surrogate at every offset around the blocks.
  for (const std::string bad : {"\xff", "\xe2\x82", "\xed\xa0\x80", "\xc0\xaf"}) {
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
      const std::string text = ascii.substr(0, at) + bad + ascii.substr(at);
      EXPECT_FALSE(is_valid_utf8(text)) << "at " << at;
    }
  }
  for (std::size_t at = 0; at <= ascii.size(); ++at) {
    const std::string text =
        ascii.substr(0, at) + "\xe2\x80\x94 Sz\xc3\xa8ne \xf0\x9f\x8e\xad" + ascii.substr(at);
    EXPECT_TRUE(is_valid_utf8(text)) << "at " << at;
  }
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8(ascii));
}

TEST(AnswerEncoding, TextTravelsAsItselfOtherwiseAsJson) {
  const std::string tag(kTextAnswerTag);
  struct Case {
    const char* what;
    Answer answer;
    std::string encoded;
  };
  const Case cases[] = {
      {"show file text", Answer::success(nlohmann::json("{\n  \"cue\": \"Sz\xc3\xa8ne\"\n}")),
       tag + "{\n  \"cue\": \"Sz\xc3\xa8ne\"\n}"},
      {"empty text", Answer::success(nlohmann::json("")), tag},
      {"text that begins with the tag", Answer::success(nlohmann::json(tag + "x")),
       tag + tag + "x"},
      {"text with NUL", Answer::success(nlohmann::json(std::string("a\0b", 3))),
       R"({"value":"a\u0000b"})"},
      {"text not UTF-8", Answer::success(nlohmann::json("a\xff")), "{\"value\":\"a\xef\xbf\xbd\"}"},
      {"null", Answer::success(nlohmann::json(nullptr)), R"({"value":null})"},
      {"object", Answer::success(nlohmann::json{{"path", "/x"}}), R"({"value":{"path":"/x"}})"},
      {"ASCII bytes", Answer::success(Bytes{'{', '}', 1, 0x7f}), "a{}\x01\x7f"},
      {"no bytes", Answer::success(Bytes{}), "a"},
      {"bytes with NUL", Answer::success(Bytes{'a', 0, 'b'}), "bYQBi"},
      {"bytes of UTF-8 text", Answer::success(Bytes{'S', 'z', 0xc3, 0xa8}), "bU3rDqA=="},
      {"bytes not UTF-8", Answer::success(Bytes{'a', 0xff}), "bYf8="},
      {"bytes, a whole group", Answer::success(Bytes{0xfb, 0xff, 0xbf}), "b+/+/"},
      {"error", Answer::failure("Failed to read file: x"), R"({"error":"Failed to read file: x"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_answer(c.answer), c.encoded) << c.what;
}

}  // namespace
}  // namespace shell
