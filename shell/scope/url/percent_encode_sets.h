// The percent-encode sets of the URL standard and percent-encoding by them.
#pragma once

#include <string>
#include <string_view>

namespace shell::url {

enum class PercentEncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// "UTF-8 percent-encode" each byte of `utf8` that is in `set`.
std::string percent_encode(std::string_view utf8, PercentEncodeSet set);
// The same for one byte, appended to `out`.
void append_percent_encoded(std::string& out, unsigned char c, PercentEncodeSet set);

}  // namespace shell::url
