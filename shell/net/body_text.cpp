#include "shell/net/body_text.h"

#include <glib.h>

#include <cerrno>

#include "shell/core/utf8.h"

namespace shell::net {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Detected {
  std::string charset;
  std::size_t mark_length = 0;
};

Detected by_byte_order_mark(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) return {"UTF-8", 3};
  if (body.starts_with("\xFF\xFE")) return {"UTF-16LE", 2};
  if (body.starts_with("\xFE\xFF")) return {"UTF-16BE", 2};
  return {};
}

bool names_utf8(std::string_view charset) {
  return g_ascii_strcasecmp(std::string(charset).c_str(), "utf-8") == 0 ||
         g_ascii_strcasecmp(std::string(charset).c_str(), "utf8") == 0;
}

// Without a mark, "utf-16" means little-endian on the web; iconv would read it big-endian.
std::string iconv_name(std::string_view charset) {
  if (g_ascii_strcasecmp(std::string(charset).c_str(), "utf-16") == 0) return "UTF-16LE";
  return std::string(charset);
}

bool is_utf16(const std::string& name) {
  return g_ascii_strncasecmp(name.c_str(), "UTF-16", 6) == 0;
}

// Converts with iconv; a sequence that does not convert becomes one U+FFFD and
// decoding goes on after its first unit.
std::string convert(std::string_view body, GIConv converter, std::size_t unit) {
  std::string out;
  std::string buffer(64 * 1024, '\0');
  auto* in = const_cast<gchar*>(body.data());
  gsize in_left = body.size();
  while (in_left > 0) {
    gchar* out_ptr = buffer.data();
    gsize out_left = buffer.size();
    const gsize result = g_iconv(converter, &in, &in_left, &out_ptr, &out_left);
    out.append(buffer.data(), buffer.size() - out_left);
    if (result != static_cast<gsize>(-1) || errno == E2BIG) continue;
    out += kReplacement;
    if (errno != EILSEQ || in_left <= unit) break;  // the rest is one bad or cut-off sequence
    in += unit;
    in_left -= unit;
  }
  return out;
}

}  // namespace

std::string body_text(std::string_view body, std::string_view charset) {
  const Detected mark = by_byte_order_mark(body);
  body.remove_prefix(mark.mark_length);
  const std::string name = mark.mark_length ? mark.charset : iconv_name(charset);
  if (name.empty() || names_utf8(name)) return utf8_lossy(body);
  GIConv converter = g_iconv_open("UTF-8", name.c_str());
  if (converter == reinterpret_cast<GIConv>(-1)) return utf8_lossy(body);
  std::string text = convert(body, converter, is_utf16(name) ? 2 : 1);
  g_iconv_close(converter);
  return text;
}

}  // namespace shell::net
