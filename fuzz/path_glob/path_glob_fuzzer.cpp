// Feeds arbitrary patterns and paths to the glob compiler and matcher, and checks
// that an escaped path always matches itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/scope/glob/glob.h"

namespace {

void check_escape_round_trip(std::string_view literal) {
  using namespace shell::scope;
  const std::string escaped = escape_glob(literal);
  const auto glob = Glob::parse(escaped, kPathGlobOptions);
  if (!glob || !glob->matches(literal)) std::abort();
  const auto unescaped = unescape_glob(escaped);
  if (!unescaped || *unescaped != literal) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace shell::scope;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first NUL byte separates the pattern from the text; without one both are
  // the whole input.
  const auto split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);

  for (const GlobOptions options : {kPathGlobOptions, GlobOptions{}}) {
    if (const auto glob = Glob::parse(pattern, options)) glob->matches(text);
  }
  unescape_glob(pattern);
  check_escape_round_trip(text);
  return 0;
}
