/*
 * Drives BlockingHttpRequest against loopback HTTP servers, some of them serving TLS with a test
 * authority's certificates, and checks both what goes out on the wire and what comes back. Each
 * test builds a server whose handler writes canned answers and records every request it receives.
 * fetch sends one request through a new client and reads the body only after a head arrived. Tests
 * then compare the client's results with the server's recorded requests: headers sent, redirects
 * followed or refused, TLS versions refused, time limits and proxy use.
 */
#include "shell/net/blocking_http.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_http_server.h"
#include "tests/support/test_authority.h"

namespace shell::net {
namespace {

using namespace std::chrono_literals;
using quenby::testing::LoopbackHttpServer;
using quenby::testing::RecordedRequest;
using quenby::testing::TestAuthority;

// Both waits are short, so a server that stalls fails its test quickly instead of hanging it;
// proxies are cleared so the environment cannot reroute loopback traffic.
HttpClientSettings quick_settings() {
  HttpClientSettings settings;
  settings.head_time_limit = 1500ms;
  settings.body_time_limit = 1500ms;
  settings.proxies = {};  // the loopback server is reached directly, whatever the environment says
  return settings;
}

// The defaults tell which stage never ran: body keeps "not read" whenever send failed, because
// fetch then never calls read_body.
struct Outcome {
  Expected<HttpAnswerHead> head = Unexpected{"not sent"};
  Expected<std::string> body = Unexpected{"not read"};
};

// Settings are taken by value and moved into a client made for this one call, so no state carries
// over between fetches.
Outcome fetch(const HttpRequest& request, HttpClientSettings settings = quick_settings()) {
  BlockingHttpRequest client(std::move(settings));
  Outcome outcome;
  outcome.head = client.send(request);
  // The body is read only when send returned a head; otherwise it keeps its "not read" default.
  if (outcome.head) outcome.body = client.read_body();
  return outcome;
}

// Header names are lower-cased and sorted so comparisons ignore letter case and sending order;
// values are dropped and repeated names are kept.
std::vector<std::string> header_names(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    names.push_back(lower);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Beside Accept and the caller's headers, the client adds only Host to a GET, and Host plus
// Content-Length to a POST with a body; the exact name lists rule out any other header.
TEST(BlockingHttp, SendsOnlyWhatHttpNeedsBesideAcceptAndTheCallersHeaders) {
  LoopbackHttpServer server([](const RecordedRequest&, LoopbackHttpServer::Connection& c) {
    c.write(LoopbackHttpServer::answer(200, "fine"));
  });
  // HttpRequest is built positionally as method, URL, headers, body.
  const auto got = fetch({"GET", server.url("/archive.tar.gz"), {}, {}});
  ASSERT_TRUE(got.body) << got.body.error();
  EXPECT_EQ(*got.body, "fine");
  // Quotes, a backslash and two bytes above 0x7F make seven bytes, so Content-Length must count
  // bytes: body.size() is 7.
  const std::string body = "\"a\\n\xC3\xA9\"";
  ASSERT_TRUE(fetch({"POST",
                     server.url("/gamecontrol/cogs/plugin"),
                     {{"Content-Type", "application/json"}},
                     body})
                  .body);

  // requests[0] is the GET and requests[1] the POST, in the order they were sent.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/archive.tar.gz");
  EXPECT_EQ(header_names(requests[0]), (std::vector<std::string>{"accept", "host"}));
  EXPECT_EQ(requests[0].header("Accept"), std::vector<std::string>{"*/*"});
  // Host carries the port because the loopback server does not listen on a default port.
  EXPECT_EQ(requests[0].header("Host"),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});

  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(header_names(requests[1]),
            (std::vector<std::string>{"accept", "content-length", "content-type", "host"}));
  EXPECT_EQ(requests[1].header("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(requests[1].header("Content-Length"),
            std::vector<std::string>{std::to_string(body.size())});
  EXPECT_EQ(requests[1].body, body);
}

// The body comes back byte for byte whatever its Content-Encoding, the charset is taken from
// Content-Type even with further parameters after it, and a 503 still yields a head rather than an
// error.
TEST(BlockingHttp, AnswersComeAsSentWithStatusAndCharset) {
  // A compressed answer stays compressed: nothing asked for it, nothing undoes it.
  const std::string gzip_bytes(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
  LoopbackHttpServer server([&](const RecordedRequest& r, LoopbackHttpServer::Connection& c) {
    if (r.target == "/gzip") {
      c.write(LoopbackHttpServer::answer(200, gzip_bytes, "Content-Encoding: gzip\r\n"));
    } else {
      c.write(LoopbackHttpServer::answer(
          503, "Caf\xE9", "Content-Type: text/plain; charset=ISO-8859-1; format=flowed\r\n"));
    }
  });
  const auto compressed = fetch({"GET", server.url("/gzip"), {}, {}});
  ASSERT_TRUE(compressed.body);
  EXPECT_EQ(*compressed.body, gzip_bytes);

  const auto text = fetch({"GET", server.url("/text"), {}, {}});
  ASSERT_TRUE(text.head);
  EXPECT_EQ(text.head->status, 503);
  EXPECT_EQ(text.head->charset, "ISO-8859-1");
  EXPECT_EQ(*text.body, "Caf\xE9");
}

TEST(BlockingHttp, FollowsTenRedirectsAndNoMore) {
  // /hop/N redirects to /hop/N-1 until /hop/0, which answers.
  LoopbackHttpServer server([](const RecordedRequest& r, LoopbackHttpServer::Connection& c) {
    // The hop count is the last path segment, so /hop/10 parses as 10.
    const int n = std::stoi(r.target.substr(r.target.rfind('/') + 1));
    if (n == 0) return c.write(LoopbackHttpServer::answer(200, "arrived"));
    // The Location is only the next number, a relative reference, which resolves against /hop/N to
    // /hop/N-1.
    c.write(LoopbackHttpServer::answer(302, "", "Location: " + std::to_string(n - 1) + "\r\n"));
  });
  const auto ten = fetch({"GET", server.url("/hop/10"), {}, {}});
  ASSERT_TRUE(ten.body) << (ten.head ? ten.body.error() : ten.head.error());
  EXPECT_EQ(*ten.body, "arrived");
  // Ten redirects plus the final answer make 11 requests.
  EXPECT_EQ(server.requests().size(), 11u);

  // /hop/11 would need an eleventh redirect, which the client refuses with this message instead of
  // following it.
  const auto eleven = fetch({"GET", server.url("/hop/11"), {}, {}});
  ASSERT_FALSE(eleven.head);
  EXPECT_EQ(eleven.head.error(), "too many redirects");
}

// 301, 302 and 303 turn the POST into a GET without a body, so the echo is "GET " with its
// trailing space; 307 and 308 repeat the POST with its body. Set-Cookie on a redirect is never
// sent back.
TEST(BlockingHttp, RedirectsKeepOrDropTheBodyByStatusAndKeepNoCookies) {
  LoopbackHttpServer server([](const RecordedRequest& r, LoopbackHttpServer::Connection& c) {
    if (r.target.starts_with("/from/")) {
      // substr(6) skips "/from/", leaving only the status digits.
      const std::string status = r.target.substr(6);
      c.write(LoopbackHttpServer::answer(std::stoi(status), "",
                                         "Location: /to\r\nSet-Cookie: session=1; Path=/\r\n"));
    } else {
      c.write(LoopbackHttpServer::answer(200, r.method + " " + r.body));
    }
  });
  const std::pair<std::string, std::string> cases[] = {
      {"301", "GET "}, {"302", "GET "}, {"303", "GET "}, {"307", "POST show"}, {"308", "POST show"},
  };
  for (const auto& [status, seen] : cases) {
    const auto got =
        fetch({"POST", server.url("/from/" + status), {{"Content-Type", "text/plain"}}, "show"});
    ASSERT_TRUE(got.body) << status;
    EXPECT_EQ(*got.body, seen) << status;
  }
  for (const auto& request : server.requests()) EXPECT_TRUE(request.header("Cookie").empty());
}

// Settings that trust the test authority's root; if the PEM does not load, the test is marked
// failed and trust stays as quick_settings left it.
HttpClientSettings trusting(const TestAuthority& authority) {
  auto settings = quick_settings();
  auto root = TrustStore::from_pem_file(authority.file("root.pem"));
  EXPECT_TRUE(root) << root.error();
  if (root) settings.trust = *root;
  return settings;
}

TEST(BlockingHttp, RefusesTlsOlderThan12BeforeSendingAnything) {
  const TestAuthority authority;
  const auto answer = [](const RecordedRequest&, LoopbackHttpServer::Connection& c) {
    c.write(LoopbackHttpServer::answer(200, "archive"));
  };
  const std::pair<int, const char*> cases[] = {
      {TLS1_VERSION, "refused a connection that speaks TLS 1.0: TLS 1.2 or later is required"},
      {TLS1_1_VERSION, "refused a connection that speaks TLS 1.1: TLS 1.2 or later is required"},
      {TLS1_2_VERSION, nullptr},
      {TLS1_3_VERSION, nullptr},
  };
  for (const auto& [version, refusal] : cases) {
    // A new server for each case, because the TLS version is part of the server's identity.
    LoopbackHttpServer server(
        answer, LoopbackHttpServer::TlsIdentity{authority.file("server-chain.pem"),
                                                authority.file("server.key"), version});
    // A POST with a body, so an empty request list shows that the body never left the client.
    const auto got = fetch({"POST", server.url("/plugin"), {}, "show"}, trusting(authority));
    if (refusal) {
      ASSERT_FALSE(got.head) << version;
      EXPECT_EQ(got.head.error(), refusal);
      EXPECT_TRUE(server.requests().empty()) << version;
    } else {
      ASSERT_TRUE(got.body) << version << (got.head ? got.body.error() : got.head.error());
      EXPECT_EQ(*got.body, "archive");
    }
  }
}

// A redirect from https to http is refused at any hop and whatever the scheme's letter case,
// before the plain server is contacted; a relative location stays on https and is followed.
TEST(BlockingHttp, NeverFollowsARedirectFromHttpsToPlainHttp) {
  const TestAuthority authority;
  LoopbackHttpServer plain([](const RecordedRequest&, LoopbackHttpServer::Connection& c) {
    c.write(LoopbackHttpServer::answer(200, "unsigned archive"));
  });
  const auto to = [](std::string location) {
    return [location](const RecordedRequest&, LoopbackHttpServer::Connection& c) {
      c.write(LoopbackHttpServer::answer(302, "", "Location: " + location + "\r\n"));
    };
  };
  const LoopbackHttpServer::TlsIdentity identity{authority.file("server-chain.pem"),
                                                 authority.file("server.key")};
  // Paths without a route, such as /down, redirect straight to the plain server.
  LoopbackHttpServer secure(to(plain.url("/archive")), identity);
  // Through another https address first, and by a location without a scheme's letter case.
  secure.route("/hop", to(secure.url("/down")));
  // Even with the scheme in capitals, the error names the same address as the other cases, so the
  // client reports the location in its normalised form.
  secure.route("/upper", to("HTTP://127.0.0.1:" + std::to_string(plain.port()) + "/archive"));
  secure.route("/fine", to("/archive-here"));
  secure.route("/archive-here", [](const RecordedRequest&, LoopbackHttpServer::Connection& c) {
    c.write(LoopbackHttpServer::answer(200, "signed by TLS"));
  });
  for (const char* path : {"/down", "/hop", "/upper"}) {
    const auto got = fetch({"GET", secure.url(path), {}, {}}, trusting(authority));
    ASSERT_FALSE(got.head) << path;
    EXPECT_EQ(got.head.error(),
              "refused a redirect from https to plain http: " + plain.url("/archive"))
        << path;
  }
  // No case reached the plain server at all.
  EXPECT_TRUE(plain.requests().empty());
  const auto fine = fetch({"GET", secure.url("/fine"), {}, {}}, trusting(authority));
  ASSERT_TRUE(fine.body) << (fine.head ? fine.body.error() : fine.head.error());
  EXPECT_EQ(*fine.body, "signed by TLS");
}

// The head limit covers waiting for the status line and headers, and the body limit covers the
// body, so a head that arrived in time does not save a body that stalls.
TEST(BlockingHttp, EachWaitHasItsTimeLimit) {
  LoopbackHttpServer server([](const RecordedRequest& r, LoopbackHttpServer::Connection& c) {
    // Writes nothing and holds the connection for 10 s, far beyond the 300 ms limit.
    if (r.target == "/silent") return c.stall(10s);
    // Promises 100 bytes but sends 15, then stalls, so only the body wait runs out.
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part of it");
    c.stall(10s);
  });
  auto settings = quick_settings();
  settings.head_time_limit = settings.body_time_limit = 300ms;

  const auto silent = fetch({"GET", server.url("/silent"), {}, {}}, settings);
  ASSERT_FALSE(silent.head);
  EXPECT_EQ(silent.head.error(), "no answer within the time limit");

  const auto stalled = fetch({"GET", server.url("/stalled"), {}, {}}, settings);
  ASSERT_TRUE(stalled.head) << stalled.head.error();
  ASSERT_FALSE(stalled.body);
  EXPECT_EQ(stalled.body.error(), "the body did not come within the time limit");
}

// A connection closed before Content-Length bytes arrive fails the body; malformed or unsupported
// URLs fail already at send.
TEST(BlockingHttp, CutOffBodiesAndUnreachableAddressesFail) {
  LoopbackHttpServer server([](const RecordedRequest&, LoopbackHttpServer::Connection& c) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly part of it");
  });
  const auto cut = fetch({"GET", server.url("/cut"), {}, {}});
  ASSERT_TRUE(cut.head);
  EXPECT_FALSE(cut.body);

  // A show-server address that already carries a port, or none at all.
  for (const std::string url :
       {"http://127.0.0.1:9000:8000/gamecontrol/cogs/plugin",
        "http://:8000/gamecontrol/cogs/plugin", "ftp://127.0.0.1/x", "not a url"}) {
    // Two ports, an empty host, a scheme other than http, and text that is no URL each fail
    // without any answer.
    EXPECT_FALSE(fetch({"POST", url, {}, "x"}).head) << url;
  }
  // Only the /cut request ever reached the server.
  EXPECT_EQ(server.requests().size(), 1u);
}

// With an http proxy set, the request goes to the proxy in absolute form: its target is the whole
// URL rather than just the path.
TEST(BlockingHttp, GoesThroughTheProxyTheEnvironmentNames) {
  LoopbackHttpServer proxy([](const RecordedRequest&, LoopbackHttpServer::Connection& c) {
    c.write(LoopbackHttpServer::answer(200, "via proxy"));
  });
  auto settings = quick_settings();
  // quick_settings cleared all proxies; this sets only the one for http URLs.
  settings.proxies.http = "http://127.0.0.1:" + std::to_string(proxy.port());
  // An address in the loopback network that nothing listens on: only the proxy can answer.
  const auto got =
      fetch({"GET", "http://127.0.0.2:8000/gamecontrol/cogs/plugin", {}, {}}, settings);
  ASSERT_TRUE(got.body) << (got.head ? got.body.error() : got.head.error());
  EXPECT_EQ(*got.body, "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://127.0.0.2:8000/gamecontrol/cogs/plugin");
}

}  // namespace
}  // namespace shell::net
