/*
 * Checks and completes a page's HTTP request before it is sent. The method must be a token;
 * CONNECT, TRACE and TRACK are refused, and the common methods are upper-cased. Header names must
 * be tokens and values are trimmed. The body comes from Base64 `data` or from `text`. A default
 * User-Agent is added, Origin is set from the page's URL, and Content-Length is removed. Helpers
 * also compare header names without regard to case and view a body as bytes.
 */
#include "shell/services/http/fetch_request.h"

#include <algorithm>
#include <array>

#include "shell/core/base64.h"
#include "shell/scope/url/text.h"
#include "shell/scope/url/url.h"

namespace shell::http {
namespace {

// RFC 9110 token characters.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The punctuation RFC 9110 allows in a token besides letters and digits.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  // An empty string is not a token.
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

bool is_http_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The Fetch standard normalises a header value by stripping HTTP whitespace;
// what remains may hold no NUL, CR or LF.
std::optional<std::string> normalized_header_value(std::string_view value) {
  while (!value.empty() && is_http_whitespace(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_http_whitespace(value.back())) value.remove_suffix(1);
  // The explicit length of 3 keeps the NUL in the set. A plain C string would end before it.
  if (value.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(value);
}

// Methods that Fetch normalises to upper case and the ones it forbids.
constexpr std::array<std::string_view, 6> kNormalizedMethods = {"DELETE",  "GET",  "HEAD",
                                                                "OPTIONS", "POST", "PUT"};
constexpr std::array<std::string_view, 3> kForbiddenMethods = {"CONNECT", "TRACE", "TRACK"};

Expected<std::string> checked_method(const std::string& method) {
  if (!is_token(method)) return Unexpected{"invalid HTTP method: " + method};
  // Only ASCII letters change. The upper-cased copy is used for the checks.
  const std::string upper = [&] {
    std::string text = method;
    for (char& c : text) c = static_cast<char>(url::ascii_upper(static_cast<unsigned char>(c)));
    return text;
  }();
  // Refused in any letter case: "Trace" is rejected.
  if (std::find(kForbiddenMethods.begin(), kForbiddenMethods.end(), upper) !=
      kForbiddenMethods.end()) {
    return Unexpected{"HTTP method " + method + " is not allowed"};
  }
  const bool normalized = std::find(kNormalizedMethods.begin(), kNormalizedMethods.end(), upper) !=
                          kNormalizedMethods.end();
  // "get" becomes "GET", while "patch" stays as the page wrote it.
  return normalized ? upper : method;
}

Expected<HeaderList> checked_headers(HeaderList headers) {
  HeaderList checked;
  // Two spare slots for the User-Agent and Origin that prepare_request may add.
  checked.reserve(headers.size() + 2);
  for (auto& [name, value] : headers) {
    // The first bad name or value fails the whole list.
    if (!is_token(name)) return Unexpected{"invalid header name: " + name};
    auto normalized = normalized_header_value(value);
    if (!normalized) return Unexpected{"invalid value of header " + name};
    checked.emplace_back(std::move(name), std::move(*normalized));
  }
  return checked;
}

void remove_header(HeaderList& headers, std::string_view name) {
  std::erase_if(headers, [name](const Header& h) { return header_name_is(h.first, name); });
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [name](const Header& h) { return header_name_is(h.first, name); });
}

}  // namespace

bool header_name_is(std::string_view name, std::string_view expected) {
  // ASCII case-insensitive, so "user-agent" matches "User-Agent".
  return name.size() == expected.size() &&
         std::equal(name.begin(), name.end(), expected.begin(), [](char a, char b) {
           return url::ascii_lower(static_cast<unsigned char>(a)) ==
                  url::ascii_lower(static_cast<unsigned char>(b));
         });
}

std::optional<std::string> origin_of(std::string_view page_url) {
  const auto parsed = url::parse_url(page_url);
  // A URL with no host, or an empty one, has no origin.
  if (!parsed || !parsed->host || parsed->host->empty()) return std::nullopt;
  std::string origin = parsed->scheme + "://" + *parsed->host;
  if (parsed->port) origin += ":" + std::to_string(*parsed->port);
  return origin;
}

std::span<const std::uint8_t> body_bytes(const RequestBody& body) {
  return std::visit(
      [](const auto& bytes) {
        // Either body kind is viewed as bytes without copying, so the span is only valid while
        // `body` lives.
        return std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      },
      body);
}

Expected<FetchRequest> prepare_request(ClientConfig config, std::string url,
                                       const DefaultHeaders& defaults) {
  auto method = checked_method(config.method);
  if (!method) return Unexpected{method.error()};
  auto headers = checked_headers(std::move(config.headers));
  if (!headers) return Unexpected{headers.error()};

  FetchRequest request{std::move(method).value(), std::move(url), std::move(headers).value(), {}};
  // Giving both `data` and `text` is an error.
  if (config.data && config.text) return Unexpected{"a request has one body: `data` or `text`"};
  if (config.data) {
    auto body = forgiving_base64_decode(*config.data);
    if (!body) return Unexpected{"the request body is not valid Base64"};
    request.body = std::move(*body);
  } else if (config.text) {
    request.body = std::move(*config.text);
  } else if (request.method == "POST" || request.method == "PUT") {
    // A POST or PUT with no body still gets an empty one.
    request.body.emplace();  // sent with a length of 0, as Fetch sends it
  }

  // A User-Agent the page set is kept, in any letter case.
  if (!has_header(request.headers, "User-Agent")) {
    request.headers.emplace_back("User-Agent", defaults.user_agent);
  }
  // Any Origin the page set is dropped. Only a page URL with a host puts one back.
  remove_header(request.headers, "Origin");
  if (auto origin = origin_of(defaults.page_url)) request.headers.emplace_back("Origin", *origin);
  // Removed in any letter case.
  remove_header(request.headers, "Content-Length");
  return request;
}

}  // namespace shell::http
