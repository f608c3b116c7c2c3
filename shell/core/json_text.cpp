#include "shell/core/json_text.h"

#include <string>

namespace shell {
namespace {

// Counts brackets outside strings; in JSON text, that is the nesting. Text
// that is no JSON may be counted wrong, but the parser refuses it anyway.
bool nests_deeper_than_allowed(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonNesting) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Expected<nlohmann::json> parse_json_text(std::string_view text) {
  if (nests_deeper_than_allowed(text)) {
    return Unexpected{"nested deeper than " + std::to_string(kMaxJsonNesting) + " levels"};
  }
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Unexpected{std::string(kNotJsonText)};
  return value;
}

}  // namespace shell
