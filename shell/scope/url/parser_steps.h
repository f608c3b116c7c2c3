// Steps of the basic URL parser that the parser of one component with its
// state override (state_override.h) takes too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shell::url {

// The input without ASCII tab or newline.
std::string strip_tab_and_newline(std::string_view input);

// "single-dot URL path segment" and "double-dot URL path segment".
bool is_single_dot(std::string_view s);
bool is_double_dot(std::string_view s);

// The decimal port number of a run of ASCII digits, however many zeros lead
// it; nullopt above 65535.
std::optional<std::uint16_t> parse_port_number(std::string_view digits);

}  // namespace shell::url
