// Reading JSON text from outside the program: the nesting bound, counted
// only where brackets are structure, and text that is no JSON.
#include "shell/core/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell {
namespace {

std::string arrays(int depth, std::string_view inside = "") {
  return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

std::string objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"k\":";
  return text + "1" + std::string(depth, '}');
}

TEST(JsonText, NestingUpToTheBoundReadsAndDeeperIsRefused) {
  const std::string too_deep = "nested deeper than 128 levels";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", ""},
      {"\"text\"", ""},
      {arrays(128), ""},
      {objects(128), ""},
      {"{\"a\":" + arrays(127) + ",\"b\":" + arrays(127) + "}", ""},
      {arrays(129), too_deep},
      {objects(129), too_deep},
      {"{\"a\":" + arrays(128) + "}", too_deep},
      {"[{\"a\":" + arrays(63) + "}," + objects(128) + "]", too_deep},
      {arrays(60'000), too_deep},
      // Brackets inside texts are no nesting, also after escaped quotes.
      {"[\"" + std::string(200, '[') + "\"]", ""},
      {"[\"\\\"" + std::string(200, '{') + "\"]", ""},
      // An escaped backslash ends before the quote: what follows is structure.
      {"[\"\\\\\"," + arrays(128) + "]", too_deep},
      // Unclosed brackets count as they come.
      {std::string(129, '['), too_deep},
      {std::string(128, '['), std::string(kNotJsonText)},
      {"{", std::string(kNotJsonText)},
      {"", std::string(kNotJsonText)},
      {"{\"a\":1} trailing", std::string(kNotJsonText)},
      {"]]]][1]", std::string(kNotJsonText)},
  };
  for (const auto& [text, error] : cases) {
    const auto parsed = parse_json_text(text);
    EXPECT_EQ(parsed ? "" : parsed.error(), error) << text.substr(0, 80);
    if (parsed) {
      EXPECT_EQ(*parsed, nlohmann::json::parse(text)) << text.substr(0, 80);
    }
  }
}

}  // namespace
}  // namespace shell
