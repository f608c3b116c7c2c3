// What the fetch service makes of the page's request before anything is sent:
// the body's Base64, data URLs, the method and headers, the service's own
// headers, and the proxies named by the environment.
#include <glib.h>
#include <gtest/gtest.h>

#include <map>

#include "shell/core/base64.h"
#include "shell/net/proxy_settings.h"
#include "shell/services/http/data_url.h"
#include "shell/services/http/fetch_request.h"

namespace shell::http {
namespace {

using ByteList = std::vector<std::uint8_t>;
using net::ProxySettings;

// Expected bodies are written as string literals and compared as bytes through this copy.
ByteList bytes_of(std::string_view text) {
  return ByteList(text.begin(), text.end());
}

// Whitespace anywhere is dropped, so " aG\nk= " decodes like "aGk=". Only the standard alphabet is
// read, and any byte outside it, such as the non-ASCII ones in the last case, refuses the whole
// input.
TEST(ForgivingBase64, DecodesWhatAtobDecodesAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<ByteList> decoded;
  };
  const Case cases[] = {
      {"", ByteList{}},
      {"aGk=", bytes_of("hi")},
      {"aGk", bytes_of("hi")},  // padding may be left out
      {" aG\nk= ", bytes_of("hi")},
      {"AP8A/w==", ByteList{0x00, 0xFF, 0x00, 0xFF}},
      {"+/+/", ByteList{0xFB, 0xFF, 0xBF}},
      {"aGVsbG8gd29ybGQ=", bytes_of("hello world")},
      {"a", std::nullopt},         // a length of 1 mod 4 comes from no bytes
      {"aGk==", std::nullopt},     // too much padding
      {"aG=k", std::nullopt},      // "=" in the middle
      {"aGk-", std::nullopt},      // the URL alphabet is not this one
      {"aGk=aGk=", std::nullopt},  // padding before the end
      {"\xc3\xa9QQ=", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(forgiving_base64_decode(c.text), c.decoded) << c.text;
}

// A ";base64" ending is found regardless of case or surrounding spaces and is then cut from the
// type, while "base64x" stays in the type and the body is left as text. A fragment is cut from the
// body. A missing or unparsable type becomes text/plain;charset=US-ASCII, but parameters given
// alone get text/plain put before them.
TEST(DataUrl, BodyAndTypeAsTheFetchStandardReadsThem) {
  struct Case {
    const char* url;
    std::optional<std::string> mime_type;  // nothing: the URL is refused
    std::string body = "";
  };
  const Case cases[] = {
      {"data:,Hello%2C%20World!", "text/plain;charset=US-ASCII", "Hello, World!"},
      {"data:text/plain;base64,SGVsbG8=", "text/plain", "Hello"},
      {"data:application/json;BASE64 ,eyJhIjoxfQ==", "application/json", "{\"a\":1}"},
      {"data:text/plain;base64x,aGk=", "text/plain;base64x", "aGk="},
      {"data:application/json; base64,eyJhIjoxfQ==", "application/json", "{\"a\":1}"},
      {"data:;charset=utf-8,%C3%A9", "text/plain;charset=utf-8", "\xc3\xa9"},
      {"data:text/html,<b>x</b>#fragment", "text/html", "<b>x</b>"},
      {"data:nonsense,x", "text/plain;charset=US-ASCII", "x"},
      {"data:;base64,aGk", "text/plain;charset=US-ASCII", "hi"},
      {"data:text/plain", std::nullopt},           // no comma
      {"data:text/plain;base64,a", std::nullopt},  // not Base64
  };
  for (const auto& c : cases) {
    const auto parsed = url::parse_url(c.url);
    // Each URL must parse, so a refusal can only come from process_data_url.
    ASSERT_TRUE(parsed) << c.url;
    const auto content = process_data_url(*parsed);
    ASSERT_EQ(content.has_value(), c.mime_type.has_value()) << c.url;
    if (!content) continue;
    EXPECT_EQ(content->mime_type, *c.mime_type) << c.url;
    EXPECT_EQ(content->body, bytes_of(c.body)) << c.url;
  }
}

// Every length up to 63 is tried, so each remainder modulo 3 and each padding form appears. The
// size then jumps by 4999, through 64 and 5063 on to 65051.
TEST(Base64, EncodesAsGLibDoesAndDecodesBackAtEveryLength) {
  ByteList bytes;
  // A fixed seed gives the same bytes on every run, and each size only extends the previous
  // buffer.
  std::uint32_t state = 7;
  for (std::size_t size = 0; size <= 70000; size += size < 64 ? 1 : 4999) {
    while (bytes.size() < size) {
      state = state * 1664525u + 1013904223u;
      bytes.push_back(static_cast<std::uint8_t>(state >> 24));
    }
    // The "tag" prefix checks that append_base64 appends rather than overwrites; substr(3) drops
    // it again before decoding.
    std::string encoded = "tag";
    append_base64(encoded, bytes);
    // GLib's encoder is the reference; its string is heap-allocated and released with g_free.
    auto expected = g_base64_encode(bytes.data(), bytes.size());
    EXPECT_EQ(encoded, std::string("tag") + expected) << size;
    g_free(expected);
    EXPECT_EQ(forgiving_base64_decode(std::string_view(encoded).substr(3)), bytes) << size;
  }
}

// The first string goes out as User-Agent unless the page sends its own, and the origin of the
// page address goes out as Origin.
const DefaultHeaders kDefaults{"quenby-connector/1.0", "quenby://localhost/index.html"};

Expected<FetchRequest> prepare(std::string method, HeaderList headers = {},
                               std::optional<std::string> data = std::nullopt,
                               std::optional<std::string> text = std::nullopt) {
  return prepare_request(
      ClientConfig{std::move(method), "http://10.0.0.2:8000/gamecontrol/cogs/sync",
                   std::move(headers), std::move(data), std::move(text)},
      "http://10.0.0.2:8000/gamecontrol/cogs/sync", kDefaults);
}

// Names that Fetch normalises are upper-cased whatever their case. CONNECT, TRACE and TRACK are
// refused in any case, with the error quoting the method as given. A non-token such as "GET /x" or
// "" is refused as invalid.
TEST(FetchRequestCheck, MethodsAreTokensNormalisedAsFetchDoesAndTunnelsAreRefused) {
  struct Case {
    const char* method;
    const char* sent;  // null: refused with the error below
    const char* error = "";
  };
  const Case cases[] = {
      {"post", "POST"},
      {"Get", "GET"},
      {"delete", "DELETE"},
      {"patch", "patch"},  // not among the normalised names: left as given
      {"PROPFIND", "PROPFIND"},
      {"connect", nullptr, "HTTP method connect is not allowed"},
      {"TRACE", nullptr, "HTTP method TRACE is not allowed"},
      {"track", nullptr, "HTTP method track is not allowed"},
      {"GET /x", nullptr, "invalid HTTP method: GET /x"},
      {"", nullptr, "invalid HTTP method: "},
  };
  for (const auto& c : cases) {
    const auto request = prepare(c.method);
    if (c.sent) {
      ASSERT_TRUE(request) << c.method << ": " << request.error();
      EXPECT_EQ(request->method, c.sent);
    } else {
      ASSERT_FALSE(request) << c.method;
      EXPECT_EQ(request.error(), c.error);
    }
  }
}

// A value containing CR LF or NUL, or a name that is empty or holds a space or colon, fails the
// whole request rather than dropping the header.
TEST(FetchRequestCheck, HeadersThatWouldSplitTheRequestAreRefused) {
  struct Case {
    Header header;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {{"X-Cue", "  go  "}, std::nullopt},
      {{"X-Cue", "a\r\nX-Injected: 1"}, "invalid value of header X-Cue"},
      {{"X-Cue", std::string("a\0b", 3)}, "invalid value of header X-Cue"},
      {{"X Cue", "1"}, "invalid header name: X Cue"},
      {{"X-Cue:", "1"}, "invalid header name: X-Cue:"},
      {{"", "1"}, "invalid header name: "},
  };
  for (const auto& c : cases) {
    const auto request = prepare("POST", {c.header});
    if (!c.error) {
      ASSERT_TRUE(request) << request.error();
      // The page's header comes first, ahead of those the service adds.
      EXPECT_EQ(request->headers.front(), (Header{"X-Cue", "go"}));  // trimmed as Fetch trims
    } else {
      ASSERT_FALSE(request) << c.header.first;
      EXPECT_EQ(request.error(), *c.error);
    }
  }
}

// The pair is bound by value, so only the copy is lowercased; the multimap ignores order yet keeps
// a header sent twice.
std::multimap<std::string, std::string> lowercase_names(const HeaderList& headers) {
  std::multimap<std::string, std::string> out;
  for (auto [name, value] : headers) {
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    out.emplace(name, value);
  }
  return out;
}

// The Base64 body "aGk=" goes out as "hi", and no Content-Length appears among the headers.
TEST(FetchRequestCheck, TheServiceSendsItsUserAgentThePagesOriginAndTheTrueLength) {
  const auto plain = prepare("POST", {{"Content-Type", "text/plain;charset=UTF-8"}}, "aGk=");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(lowercase_names(plain->headers),
            (std::multimap<std::string, std::string>{{"content-type", "text/plain;charset=UTF-8"},
                                                     {"origin", "quenby://localhost"},
                                                     {"user-agent", "quenby-connector/1.0"}}));
  ASSERT_TRUE(plain->body);
  const auto body = body_bytes(*plain->body);
  EXPECT_EQ(ByteList(body.begin(), body.end()), bytes_of("hi"));

  // The page may name its own User-Agent, not its origin nor the body's length.
  const auto own = prepare("POST",
                           {{"user-agent", "Custom/2"},
                            {"ORIGIN", "http://elsewhere.example"},
                            {"Content-Length", "99"}},
                           "aGk=");
  // Names match regardless of case: "user-agent" replaces the default, "ORIGIN" gives way to the
  // page's origin, and the page's Content-Length is dropped.
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(lowercase_names(own->headers),
            (std::multimap<std::string, std::string>{{"origin", "quenby://localhost"},
                                                     {"user-agent", "Custom/2"}}));
}

TEST(FetchRequestCheck, ATextBodyIsTheDecodedArgumentItselfNotACopy) {
  // As the bridge hands the arguments over: the decoding spends them.
  nlohmann::json arguments = {{"method", "POST"},
                              {"url", "http://10.0.0.2:8000/gamecontrol/cogs/sync"},
                              {"text", std::string(1 << 20, 'x')}};
  // The address is taken before the JSON is moved. Moving a string this long hands over its
  // buffer, so finding the same address in the config and in the body shows that no copy was made.
  const char* text = arguments["text"].get_ref<const std::string&>().data();
  auto config = ipc::decode_value<ClientConfig>(std::move(arguments));
  ASSERT_TRUE(config.text);
  EXPECT_EQ(config.text->data(), text);
  const auto request =
      prepare_request(std::move(config), "http://10.0.0.2:8000/gamecontrol/cogs/sync", kDefaults);
  ASSERT_TRUE(request && request->body) << request.error();
  EXPECT_EQ(reinterpret_cast<const char*>(body_bytes(*request->body).data()), text);
  EXPECT_EQ(body_bytes(*request->body).size(), std::size_t{1} << 20);
}

// POST and PUT without a body still get an empty one, while GET gets none; `text` goes out as its
// bytes unchanged.
TEST(FetchRequestCheck, BodiesFromBase64OrTextAndTheEmptyBodyOfAPostWithout) {
  struct Case {
    const char* method;
    std::optional<std::string> data;
    std::optional<std::string> text;
    std::optional<ByteList> body;
  };
  const Case cases[] = {
      {"POST", std::nullopt, std::nullopt, ByteList{}},  // sent with Content-Length: 0
      {"PUT", std::nullopt, std::nullopt, ByteList{}},
      {"GET", std::nullopt, std::nullopt, std::nullopt},
      {"POST", "", std::nullopt, ByteList{}},
      {"POST", "AAEC", std::nullopt, ByteList{0, 1, 2}},
      {"POST", std::nullopt, "", ByteList{}},
      {"POST", std::nullopt, "\xc3\xa9\n", ByteList{0xc3, 0xa9, 0x0a}},  // its UTF-8, as it is
  };
  for (const auto& c : cases) {
    const auto request = prepare(c.method, {}, c.data, c.text);
    ASSERT_TRUE(request) << request.error();
    std::optional<ByteList> body;
    // An absent body stays nullopt, which keeps "no body" apart from "empty body".
    if (request->body) {
      const auto bytes = body_bytes(*request->body);
      body.emplace(bytes.begin(), bytes.end());
    }
    EXPECT_EQ(body, c.body) << c.method;
  }
  // The space and "!" fall outside the Base64 alphabet.
  const auto bad = prepare("POST", {}, "not base64!");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "the request body is not valid Base64");
  const auto both = prepare("POST", {}, "AAEC", "text");
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(), "a request has one body: `data` or `text`");
}

// The default port 443 is dropped for https while 5173 is kept, and path and query are removed.
// about:blank or an empty address yields no origin.
TEST(FetchRequestCheck, OriginOfThePageAddress) {
  EXPECT_EQ(origin_of("quenby://localhost/index.html"), "quenby://localhost");
  EXPECT_EQ(origin_of("http://127.0.0.1:5173/x?y"), "http://127.0.0.1:5173");
  EXPECT_EQ(origin_of("https://example.com:443/"), "https://example.com");
  EXPECT_EQ(origin_of("about:blank"), std::nullopt);
  EXPECT_EQ(origin_of(""), std::nullopt);
}

TEST(ProxySettings, ReadFromTheEnvironmentUpperCaseFirst) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    Env env;
    ProxySettings expected;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"each scheme",
       {{"HTTP_PROXY", "http://p:1"}, {"https_proxy", "p:2"}, {"ALL_PROXY", "socks5://s:3"}},
       {"socks5://s:3", "http://p:1", "http://p:2", {}}},
      {"upper case wins",
       {{"HTTPS_PROXY", "http://u:1"}, {"https_proxy", "http://l:1"}},
       {std::nullopt, std::nullopt, "http://u:1", {}}},
      {"empty counts as unset",
       {{"HTTPS_PROXY", ""}, {"https_proxy", "http://l:1"}},
       {std::nullopt, std::nullopt, "http://l:1", {}}},
      {"HTTP_PROXY is not taken under CGI",
       {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://evil:1"}, {"HTTPS_PROXY", "http://p:2"}},
       {std::nullopt, std::nullopt, "http://p:2", {}}},
      {"bypass list",
       {{"HTTPS_PROXY", "http://p:2"}, {"no_proxy", " localhost, .quenby.example,,10.0.0.0/8 "}},
       {std::nullopt, std::nullopt, "http://p:2", {"localhost", ".quenby.example", "10.0.0.0/8"}}},
      {"bypass everything", {{"HTTPS_PROXY", "http://p:2"}, {"NO_PROXY", "*"}}, {}},
  };
  for (const auto& c : cases) {
    // Null stands for an unset name, as with getenv; the returned pointer lives as long as the
    // case's map.
    const auto settings = ProxySettings::from_environment([&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(settings.all, c.expected.all) << c.what;
    EXPECT_EQ(settings.http, c.expected.http) << c.what;
    EXPECT_EQ(settings.https, c.expected.https) << c.what;
    EXPECT_EQ(settings.bypass, c.expected.bypass) << c.what;
  }
}

}  // namespace
}  // namespace shell::http
