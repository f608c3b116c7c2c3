// Reading JSON text that comes from outside the program: files, servers and
// the page. Arrays and objects nest at most kMaxJsonNesting deep, so that
// nothing that walks a value (writing it out, comparing or copying it, all
// of which recurse) runs out of stack, and a value written out with
// indentation grows at most by that factor.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "shell/core/expected.h"

namespace shell {

inline constexpr int kMaxJsonNesting = 128;

// The reason given for text that is no JSON at all.
inline constexpr std::string_view kNotJsonText = "not JSON text";

// The value of `text`, or the reason it has none: kNotJsonText, or
// "nested deeper than 128 levels".
Expected<nlohmann::json> parse_json_text(std::string_view text);

}  // namespace shell
