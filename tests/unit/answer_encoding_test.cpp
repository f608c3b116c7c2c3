// How answers travel to the page: text values as themselves, bytes after tags
// of their own, everything else as one JSON envelope (and, when late, all of it
// after one mark as the reply's error text); and the UTF-8 check that decides it.
#include <gtest/gtest.h>

#include "shell/core/utf8.h"
#include "shell/ipc/transport.h"

namespace shell {
namespace {

// Inserting at every offset from 0 to 20 of a 20-byte ASCII run places the fault inside the first
// and second eight-byte blocks, on each block boundary, and in the four-byte tail after the last
// whole block, so a block-wise fast path cannot skip it.
TEST(Utf8Check, FindsTheFaultWhereverItFallsInTheEightByteBlocks) {
  // Twenty bytes is two whole eight-byte blocks plus a tail of four.
  const std::string ascii = "0123456789abcdef0123";
  // A bad byte, a truncated sequence and a surrogate at every offset around the blocks.
  for (const std::string bad : {"\xff", "\xe2\x82", "\xed\xa0\x80", "\xc0\xaf"}) {
    // The offset runs up to and including ascii.size(), so the last insertion puts the bad bytes
    // at the very end.
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
      const std::string text = ascii.substr(0, at) + bad + ascii.substr(at);
      EXPECT_FALSE(is_valid_utf8(text)) << "at " << at;
    }
  }
  // The valid insert mixes three-, two- and four-byte sequences, so at some offsets a multi-byte
  // sequence crosses a block boundary and must still be accepted.
  for (std::size_t at = 0; at <= ascii.size(); ++at) {
    const std::string text =
        ascii.substr(0, at) + "\xe2\x80\x94 Sz\xc3\xa8ne \xf0\x9f\x8e\xad" + ascii.substr(at);
    EXPECT_TRUE(is_valid_utf8(text)) << "at " << at;
  }
  // Empty input has nothing to reject and counts as valid.
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8(ascii));
}

// Each case fixes both the tag and body of the immediate reply and, through the same tag and body,
// the late form of the same answer.
TEST(AnswerEncoding, TextIsTheReplyItselfBytesAndTheRestComeAfterTheirTags) {
  // A default string_view is empty; an empty tag marks a reply whose body is the text value
  // itself.
  const std::string_view text, ascii = kAsciiBytesAnswerTag, base64 = kBase64BytesAnswerTag,
                               json = kJsonAnswerTag;
  struct Case {
    const char* what;
    Answer answer;
    std::string_view tag;
    std::string body;
  };
  // The cases show the choice rests on the kind of value, not its content: text starting with the
  // JSON tag still goes out untagged, while text holding a NUL or bytes that are not UTF-8 falls
  // back to the JSON envelope. Bytes keep the ASCII tag only while they are free of NUL and high
  // bytes, so even valid UTF-8 bytes go to base64. Base64 example: 0xfb 0xff 0xbf split into the
  // 6-bit groups 62, 63, 62, 63, which gives "+/+/" and checks the standard alphabet.
  const Case cases[] = {
      {"show file text", Answer::success(nlohmann::json("{\n  \"cue\": \"Sz\xc3\xa8ne\"\n}")), text,
       "{\n  \"cue\": \"Sz\xc3\xa8ne\"\n}"},
      {"empty text", Answer::success(nlohmann::json("")), text, ""},
      {"text that begins like a tag", Answer::success(nlohmann::json("b" + std::string(json))),
       text, "b" + std::string(json)},
      {"text with NUL", Answer::success(nlohmann::json(std::string("a\0b", 3))), json,
       R"({"value":"a\u0000b"})"},
      {"text not UTF-8", Answer::success(nlohmann::json("a\xff")), json,
       "{\"value\":\"a\xef\xbf\xbd\"}"},
      {"null", Answer::success(nlohmann::json(nullptr)), json, R"({"value":null})"},
      {"object", Answer::success(nlohmann::json{{"path", "/x"}}), json,
       R"({"value":{"path":"/x"}})"},
      {"ASCII bytes", Answer::success(Bytes{'{', '}', 1, 0x7f}), ascii, "{}\x01\x7f"},
      {"no bytes", Answer::success(Bytes{}), ascii, ""},
      {"bytes with NUL", Answer::success(Bytes{'a', 0, 'b'}), base64, "YQBi"},
      {"bytes of UTF-8 text", Answer::success(Bytes{'S', 'z', 0xc3, 0xa8}), base64, "U3rDqA=="},
      {"bytes not UTF-8", Answer::success(Bytes{'a', 0xff}), base64, "Yf8="},
      {"bytes, a whole group", Answer::success(Bytes{0xfb, 0xff, 0xbf}), base64, "+/+/"},
      {"error", Answer::failure("Failed to read file: x"), json,
       R"({"error":"Failed to read file: x"})"},
  };
  // Every case is run through both encode_answer and late_answer_text.
  for (const auto& c : cases) {
    const auto encoded = encode_answer(c.answer);
    EXPECT_EQ(encoded.tag, c.tag) << c.what;
    EXPECT_EQ(encoded.text(), c.body) << c.what;
    // Text replies have no tag of their own, so in the late form kTextAnswerTag stands after the
    // mark. The late text is then always mark + tag + the same body as the immediate reply.
    const std::string_view late_tag = c.tag.empty() ? kTextAnswerTag : c.tag;
    EXPECT_EQ(late_answer_text(c.answer),
              std::string(kLateAnswerMark) + std::string(late_tag) + c.body)
        << c.what;
  }
}

// The body of a text or ASCII-bytes reply points into the Answer's own storage, so the encoded
// reply is valid only while that Answer lives.
TEST(AnswerEncoding, AReplyOfTextOrAsciiBytesIsTheAnswersOwnStorage) {
  // A 1 MiB value makes a hidden copy worth catching.
  const auto text = Answer::success(nlohmann::json(std::string(1 << 20, 'x')));
  const auto& held = std::get<nlohmann::json>(text.value).get_ref<const std::string&>();
  // Equal data pointers prove no copy was made.
  EXPECT_EQ(encode_answer(text).text().data(), held.data());
  // The same check applies to Bytes: the reply views the vector's buffer, reinterpreted as chars.
  const auto bytes = Answer::success(Bytes(1 << 20, 'x'));
  EXPECT_EQ(encode_answer(bytes).text().data(),
            reinterpret_cast<const char*>(std::get<Bytes>(bytes.value).data()));
}

}  // namespace
}  // namespace shell
