#include "shell/services/http/data_url.h"

#include <string_view>

#include "shell/core/base64.h"
#include "shell/core/percent_encoding.h"
#include "shell/scope/url/text.h"

namespace shell::http {
namespace {

constexpr std::string_view kDefaultMimeType = "text/plain;charset=US-ASCII";

bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view strip_ascii_whitespace(std::string_view text) {
  while (!text.empty() && is_ascii_whitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_whitespace(text.back())) text.remove_suffix(1);
  return text;
}

// Removes ";" + spaces + "base64" (any letter case) from the end of the
// type, and says whether it was there.
bool take_base64_marker(std::string& mime_type) {
  constexpr std::string_view kMarker = "base64";
  if (mime_type.size() < kMarker.size()) return false;
  const std::size_t marker_at = mime_type.size() - kMarker.size();
  if (url::ascii_lowercase(std::string_view(mime_type).substr(marker_at)) != kMarker) return false;
  std::size_t at = marker_at;
  while (at > 0 && mime_type[at - 1] == ' ') --at;
  if (at == 0 || mime_type[at - 1] != ';') return false;
  mime_type.resize(at - 1);
  return true;
}

// Only the shape "type/subtype" is checked; parameters pass as they are.
bool looks_like_mime_type(std::string_view mime_type) {
  const std::string_view essence = mime_type.substr(0, mime_type.find(';'));
  const auto slash = essence.find('/');
  return slash != std::string_view::npos && slash > 0 &&
         !strip_ascii_whitespace(essence.substr(slash + 1)).empty();
}

}  // namespace

std::optional<DataUrlContent> process_data_url(const url::Url& data_url) {
  // 1-2. The URL serialised without its fragment, less the leading "data:".
  url::Url without_fragment = data_url;
  without_fragment.fragment.reset();
  const std::string serialized = without_fragment.href();
  std::string_view input = std::string_view(serialized).substr(std::string_view("data:").size());

  // 3-6. The MIME type runs up to the first comma; with no comma, failure.
  const auto comma = input.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string mime_type(strip_ascii_whitespace(input.substr(0, comma)));

  // 7-8. The body, percent-decoded.
  const std::string body = percent_decode(input.substr(comma + 1));

  DataUrlContent content;
  // 9. A Base64 body.
  if (take_base64_marker(mime_type)) {
    auto decoded = forgiving_base64_decode(body);
    if (!decoded) return std::nullopt;
    content.body = std::move(*decoded);
    while (!mime_type.empty() && mime_type.back() == ' ') mime_type.pop_back();
  } else {
    content.body.assign(body.begin(), body.end());
  }
  // 10-12. A type that starts with ";" is text/plain's; one that does not
  // read as a type is the default.
  if (mime_type.starts_with(';')) mime_type.insert(0, "text/plain");
  content.mime_type = looks_like_mime_type(mime_type) ? mime_type : std::string(kDefaultMimeType);
  return content;
}

}  // namespace shell::http
