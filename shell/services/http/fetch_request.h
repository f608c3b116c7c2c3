// One request of the page as the fetch service sends it: the page's method,
// URL, headers and body, checked, with the service's own headers added.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/core/expected.h"
#include "shell/ipc/arguments.h"

namespace shell::http {

using Header = std::pair<std::string, std::string>;
using HeaderList = std::vector<Header>;

// The `clientConfig` argument of `fetch`, as the page sends it.
struct ClientConfig {
  std::string method;
  std::string url;
  HeaderList headers;

  std::optional<std::string> data;  // the body, as Base64
  std::optional<std::string> text;  // or the body as text, sent as its UTF-8
};

// A request body in the storage it came in, so that none is copied: the
// bytes decoded from Base64, or the page's text as its UTF-8.
using RequestBody = std::variant<std::vector<std::uint8_t>, std::string>;

// The bytes of a request body.
std::span<const std::uint8_t> body_bytes(const RequestBody& body);

struct FetchRequest {
  std::string method;
  std::string url;  // serialised by the URL parser, without fragment
  HeaderList headers;
  // Absent for a request without body; present (maybe empty) otherwise.
  std::optional<RequestBody> body;
};

// What the service adds to every request.
struct DefaultHeaders {
  std::string user_agent;
  std::string page_url;  // the calling page's address, whose origin is sent
};

// Checks the method, headers and body of the page's request and adds the
// service's headers: its User-Agent (unless the page sent one), the page's
// origin (in place of any the page sent), and the body length, which the
// sender computes (any the page sent is dropped). `url` is the checked URL.
Expected<FetchRequest> prepare_request(ClientConfig config, std::string url,
                                       const DefaultHeaders& defaults);

// "scheme://host[:port]" of a page address, or nothing when it has no host.
std::optional<std::string> origin_of(std::string_view page_url);

// Whether `name` is the same header name, ignoring the case of ASCII letters.
bool header_name_is(std::string_view name, std::string_view expected);

}  // namespace shell::http

namespace shell::ipc {
// A header travels as [name, value].
template <>
struct Decode<http::Header> {
  static http::Header from(const nlohmann::json& value) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_string() || !value[1].is_string()) {
      throw ArgumentError("a header is a [name, value] pair of texts, not " + value.dump());
    }
    return {value[0].get<std::string>(), value[1].get<std::string>()};
  }
};

template <>
struct Decode<http::ClientConfig> {
  static http::ClientConfig from(const nlohmann::json& value) { return read(value); }
  // The body's text is taken from the call's arguments, not copied.
  static http::ClientConfig from(nlohmann::json&& value) { return read(value); }

 private:
  template <typename Json>
  static http::ClientConfig read(Json& value) {
    return http::ClientConfig{
        field<std::string>(value, "method"),
        field<std::string>(value, "url"),
        field<std::optional<http::HeaderList>>(value, "headers").value_or(http::HeaderList{}),
        field<std::optional<std::string>>(value, "data"),
        field<std::optional<std::string>>(value, "text"),
    };
  }
};
}  // namespace shell::ipc
