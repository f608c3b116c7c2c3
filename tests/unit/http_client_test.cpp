// The fetch service's client against a real HTTP server on loopback: what
// goes out, what comes back, redirects under the allow-list, cancelling, and
// the end of the client.
#include "shell/services/http/http_client.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "shell/core/handle.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_authority.h"

namespace shell::http {
namespace {

using ByteList = std::vector<std::uint8_t>;
using nlohmann::json;

using quenby::testing::LoopbackHttpServer;
using quenby::testing::RecordedRequest;
using Connection = LoopbackHttpServer::Connection;

// The server's own answer to a path without a route.
void not_found(const RecordedRequest&, Connection& c) {
  c.write(LoopbackHttpServer::answer(404, R"({"detail":"Not Found"})"));
}

// Answers the given status with an empty body and a Location header. The lambda holds its own copy
// of location, so the handler outlives the caller's string.
LoopbackHttpServer::Handler redirect(int status, std::string location) {
  return [status, location](const RecordedRequest&, Connection& c) {
    c.write(LoopbackHttpServer::answer(status, "", "Location: " + location + "\r\n"));
  };
}

// A request that the server holds until the client hangs up or the server ends.
void hold(const RecordedRequest&, Connection& c) {
  c.stall(std::chrono::seconds(10));
}

// A responder whose answer the test waits for.
struct PendingAnswer {
  // The promise is shared so the responder's lambda can be copied while still setting the same
  // promise that this struct's future reads.
  std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future = promise->get_future();

  Responder responder() {
    return Responder([promise = promise](Answer a) { promise->set_value(std::move(a)); });
  }
  // The 10-second limit keeps a missing answer from hanging the test: it records a failure and
  // returns a failure answer instead. get may be called once, because the future is consumed.
  Answer get() {
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within 10 s";
      return Answer::failure("no answer");
    }
    return future.get();
  }
};

// When the answer holds bytes rather than JSON, the result is a null JSON value.
json value_of(const Answer& answer) {
  EXPECT_FALSE(answer.error) << *answer.error;
  const auto* value = std::get_if<json>(&answer.value);
  return value ? *value : json();
}

std::string error_of(const Answer& answer) {
  EXPECT_TRUE(answer.error) << "answered " << value_of(answer).dump();
  return answer.error.value_or("");
}

ByteList bytes_of(const Answer& answer) {
  EXPECT_FALSE(answer.error) << *answer.error;
  const auto* bytes = std::get_if<Bytes>(&answer.value);
  return bytes ? *bytes : ByteList{};
}

ByteList text_bytes(std::string_view text) {
  return ByteList(text.begin(), text.end());
}

// The view borrows the vector's storage and is valid only while that vector lives unchanged.
std::string_view as_text(const ByteList& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The fixed seed gives the same payload on every run, so a failing comparison can be repeated.
ByteList random_bytes(std::size_t size) {
  std::mt19937 generator(7);
  ByteList bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

// Hands make_call a responder and blocks until it answers or 10 seconds pass.
template <typename Call>
Answer call(Call&& make_call) {
  PendingAnswer pending;
  make_call(pending.responder());
  return pending.get();
}

// Starts a request and waits for its head.
Answer send_with(HttpClient& client, FetchRequest request, RedirectCheck check = {}) {
  // start registers the request and its redirect check under the id; send then answers with the
  // response head. The head's "rid" names the body, apart from this id.
  const auto id = client.new_id();
  client.start(id, std::move(request), std::move(check));
  return call([&](Responder r) { client.send(id, std::move(r)); });
}

Answer read_body_with(HttpClient& client, const json& head) {
  return call(
      [&](Responder r) { client.read_body(head.at("rid").get<std::uint64_t>(), std::move(r)); });
}

class HttpClientTest : public ::testing::Test {
 protected:
  Answer send(FetchRequest request, RedirectCheck check = {}) {
    return send_with(client_, std::move(request), std::move(check));
  }
  Answer read_body(const json& head) { return read_body_with(client_, head); }

  // Paths with no route get not_found. The server is declared before client_, so it is destroyed
  // after the client.
  LoopbackHttpServer server_{not_found};
  HttpClient client_{ClientSettings{}};
};

TEST_F(HttpClientTest, ALargeBinaryBodyGoesOutAndComesBackByteForByte) {
  server_.route("/echo", [](const RecordedRequest& r, Connection& c) {
    c.write(LoopbackHttpServer::answer(201, r.body, "X-Cue: go\r\n"));
  });
  // 3 MiB plus 17 bytes is an odd size, so an upload and a read-back rounded to any power-of-two
  // buffer would show.
  const ByteList payload = random_bytes(3 * 1024 * 1024 + 17);
  const auto head = value_of(send({"PUT",
                                   server_.url("/echo?take=2"),
                                   {{"Content-Type", "application/octet-stream"}, {"X-Show", "1"}},
                                   payload}));
  EXPECT_EQ(head["status"], 201);
  EXPECT_EQ(head["statusText"], "Created");
  EXPECT_EQ(head["url"], server_.url("/echo?take=2"));
  const auto& headers = head["headers"];
  EXPECT_NE(std::find(headers.begin(), headers.end(), json::array({"X-Cue", "go"})), headers.end())
      << headers.dump();
  EXPECT_EQ(bytes_of(read_body(head)), payload);

  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].header("X-Show"), std::vector<std::string>{"1"});
  // The client sets Content-Length from the payload's size; the test passes no such header.
  EXPECT_EQ(seen[0].header("Content-Length"),
            std::vector<std::string>{std::to_string(payload.size())});
  EXPECT_EQ(seen[0].body, as_text(payload));
}

TEST_F(HttpClientTest, BodiesOfEveryShapeAreReadWhole) {
  const ByteList large = random_bytes(5 * 1024 * 1024);
  server_.route("/chunked", [&large](const RecordedRequest&, Connection& c) {
    c.write(LoopbackHttpServer::chunked_answer(200, as_text(large), 100000));
  });
  server_.route("/exact", [&large](const RecordedRequest& r, Connection& c) {
    // HEAD gets a Content-Length for the large body but no bytes, so the client must not wait for
    // a body it will never receive.
    c.write(r.method == "HEAD" ? LoopbackHttpServer::answer_head(200, large.size())
                               : LoopbackHttpServer::answer(200, as_text(large)));
  });
  server_.route("/none", [](const RecordedRequest&, Connection& c) {
    c.write(LoopbackHttpServer::status_line(204) + "Connection: close\r\n\r\n");
  });
  struct Case {
    const char* method;
    const char* path;
    int status;
    ByteList body;
  };
  // Whether chunked, sized by Content-Length, absent after HEAD, absent after 204 with the
  // connection closed, or carried by a 404, each body is read whole through read_body.
  const Case cases[] = {
      {"GET", "/chunked", 200, large},
      {"GET", "/exact", 200, large},
      {"HEAD", "/exact", 200, {}},
      {"POST", "/none", 204, {}},
      {"GET", "/missing", 404, text_bytes(R"({"detail":"Not Found"})")},
  };
  for (const auto& c : cases) {
    const auto head = value_of(send({c.method, server_.url(c.path), {}, std::nullopt}));
    EXPECT_EQ(head["status"], c.status) << c.path;
    EXPECT_EQ(bytes_of(read_body(head)), c.body) << c.method << " " << c.path;
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedAsFetchFollowsThem) {
  server_.route("/target", [](const RecordedRequest&, Connection& c) {
    c.write(LoopbackHttpServer::answer(200, "arrived"));
  });
  server_.route("/302", redirect(302, server_.url("/target")));
  server_.route("/303", redirect(303, server_.url("/target")));
  server_.route("/307", redirect(307, server_.url("/target")));
  server_.route("/308", redirect(308, server_.url("/target#part")));
  server_.route("/dir/relative", redirect(301, "../target"));

  struct Case {
    const char* method;
    const char* path;
    const char* method_at_target;
    bool body_kept;
  };
  // 301 and 302 turn only POST into GET and drop the body. 303 turns PUT into GET too, and 307 and
  // 308 keep the method and body. "../target" is resolved against /dir/relative to give /target.
  // Content-Type is dropped along with the body.
  const Case cases[] = {
      {"POST", "/302", "GET", false}, {"PUT", "/302", "PUT", true},
      {"PUT", "/303", "GET", false},  {"POST", "/307", "POST", true},
      {"POST", "/308", "POST", true}, {"POST", "/dir/relative", "GET", false},
  };
  const ByteList show = text_bytes(R"({"cues":[]})");
  for (const auto& c : cases) {
    const auto before = server_.requests().size();
    const auto head = value_of(send(
        {c.method, server_.url(c.path), {{"Content-Type", "text/plain;charset=UTF-8"}}, show}));
    EXPECT_EQ(head["status"], 200) << c.path;
    // The 308 case's Location carries "#part", yet the reported URL has no fragment.
    EXPECT_EQ(head["url"], server_.url("/target")) << c.path;
    EXPECT_EQ(bytes_of(read_body(head)), text_bytes("arrived"));
    const auto seen = server_.requests();
    // Each case costs exactly two requests: the redirecting one and the one at the target.
    ASSERT_EQ(seen.size(), before + 2) << c.path;
    const RecordedRequest& at_target = seen.back();
    EXPECT_EQ(at_target.method, c.method_at_target) << c.method << " " << c.path;
    EXPECT_EQ(at_target.body, c.body_kept ? as_text(show) : "") << c.method << " " << c.path;
    EXPECT_EQ(at_target.header("Content-Type").size(), c.body_kept ? 1u : 0u) << c.path;
  }
}

TEST_F(HttpClientTest, ARedirectOutsideTheAllowListFailsBeforeAnyConnection) {
  server_.route("/away", redirect(302, server_.url("/forbidden")));
  server_.route("/loop", redirect(307, server_.url("/loop")));
  server_.route("/to-file", redirect(302, "file:///etc/passwd"));
  // The check sees each redirect target before any connection to it; returning a string refuses
  // the redirect with that message.
  const RedirectCheck check = [](const std::string& url) -> std::optional<std::string> {
    if (url.find("forbidden") == std::string::npos) return std::nullopt;
    return "url not allowed on the configured scope: " + url;
  };
  EXPECT_EQ(error_of(send({"GET", server_.url("/away"), {}, std::nullopt}, check)),
            "url not allowed on the configured scope: " + server_.url("/forbidden"));
  EXPECT_EQ(error_of(send({"GET", server_.url("/to-file"), {}, std::nullopt}, check)),
            "redirect to a URL that is not http or https: file:///etc/passwd");
  EXPECT_EQ(error_of(send({"GET", server_.url("/loop"), {}, std::nullopt}, check)),
            "too many redirects: " + server_.url("/loop"));
  for (const auto& seen : server_.requests()) EXPECT_NE(seen.target, "/forbidden");
  // /away and /to-file cost one request each, since their targets are refused before connecting.
  // /loop costs 21 before the client gives up.
  EXPECT_EQ(server_.requests().size(), 1u + 1u + 21u);  // the loop: the first and 20 redirects
}

TEST_F(HttpClientTest, CredentialsDoNotFollowARedirectToAnotherOrigin) {
  server_.route("/target", [](const RecordedRequest&, Connection& c) {
    c.write(LoopbackHttpServer::answer(200, ""));
  });
  server_.route("/same", redirect(307, server_.url("/target")));
  // The other URL names the server's port under the host "localhost", so it is treated as another
  // origin and loses the Authorization header; the same-origin redirect keeps it.
  server_.route("/other",
                redirect(307, "http://localhost:" + std::to_string(server_.port()) + "/target"));
  for (const auto& [path, kept] : {std::pair{"/same", true}, std::pair{"/other", false}}) {
    value_of(send({"GET", server_.url(path), {{"Authorization", "Bearer show"}}, std::nullopt}));
    EXPECT_EQ(server_.requests().back().header("Authorization").size(), kept ? 1u : 0u) << path;
  }
}

TEST_F(HttpClientTest, CancelEndsAWaitingSendAndForgetsTheRequest) {
  server_.route("/hang", hold);
  const auto id = client_.new_id();
  client_.start(id, {"POST", server_.url("/hang"), {}, ByteList{}}, {});
  PendingAnswer sent;
  client_.send(id, sent.responder());
  // Cancel only once the server holds the request, so the cancel meets a live exchange.
  for (int i = 0; i < 200 && server_.requests().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server_.requests().size(), 1u);
  // Cancel answers with a null value, the waiting send fails with "request cancelled", and the id
  // is forgotten, so a later send finds nothing.
  EXPECT_EQ(value_of(call([&](Responder r) { client_.cancel(id, std::move(r)); })), json());
  EXPECT_EQ(error_of(sent.get()), "request cancelled");
  EXPECT_EQ(error_of(call([&](Responder r) { client_.send(id, std::move(r)); })),
            "no fetch request with id " + std::to_string(id));
  // Cancelling what is gone, or never was, is no error.
  EXPECT_EQ(value_of(call([&](Responder r) { client_.cancel(id, std::move(r)); })), json());
}

TEST_F(HttpClientTest, FailuresAnswerWithTheirReason) {
  int closed_port = 0;
  {
    // A port that nothing listens on: bound once, then let go.
    auto* socket =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    // Port 0 lets the system choose a free port; dropping the last reference closes the socket,
    // which never listened, so a connection to that port is refused.
    auto* any = g_inet_socket_address_new_from_string("127.0.0.1", 0);
    g_socket_bind(socket, any, TRUE, nullptr);
    auto* bound = g_socket_get_local_address(socket, nullptr);
    closed_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(any);
    g_object_unref(socket);
  }
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port) + "/x";
  EXPECT_TRUE(error_of(send({"GET", refused, {}, std::nullopt}))
                  .starts_with("error sending request for url (" + refused + "): "));

  EXPECT_EQ(error_of(call([&](Responder r) { client_.send(9999, std::move(r)); })),
            "no fetch request with id 9999");
  EXPECT_EQ(error_of(call([&](Responder r) { client_.read_body(9999, std::move(r)); })),
            "no response body with id 9999");

  // A body is answered once; then it is gone.
  server_.route("/once", [](const RecordedRequest&, Connection& c) {
    c.write(LoopbackHttpServer::answer(200, "x"));
  });
  const auto head = value_of(send({"GET", server_.url("/once"), {}, std::nullopt}));
  EXPECT_EQ(bytes_of(read_body(head)), ByteList{'x'});
  // The second read fails because the first one consumed the body. head["rid"].dump() prints the
  // id as a bare number.
  EXPECT_EQ(error_of(read_body(head)), "no response body with id " + head["rid"].dump());
}

TEST_F(HttpClientTest, ALocalResponseIsAnsweredLikeANetworkOne) {
  const auto id = client_.new_id();
  // The fields are status, status text, headers, URL and body. The request is answered from memory
  // through the same send and read_body calls, and the server sees nothing.
  client_.start_local(id, {200, "OK", {{"content-type", "text/plain"}}, "data:,hi", {'h', 'i'}});
  const auto head = value_of(call([&](Responder r) { client_.send(id, std::move(r)); }));
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["headers"], json::parse(R"([["content-type","text/plain"]])"));
  EXPECT_EQ(head["url"], "data:,hi");
  EXPECT_EQ(bytes_of(read_body(head)), (ByteList{'h', 'i'}));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(HttpClientTest, StopAnswersWhatWaitsAndEveryLaterCall) {
  server_.route("/hang", hold);
  const auto id = client_.new_id();
  client_.start(id, {"GET", server_.url("/hang"), {}, std::nullopt}, {});
  PendingAnswer sent;
  client_.send(id, sent.responder());
  // stop answers the send that is still waiting with an error, and every later call gets an error
  // too.
  client_.stop();
  EXPECT_FALSE(error_of(sent.get()).empty());
  EXPECT_FALSE(error_of(call([&](Responder r) { client_.send(id, std::move(r)); })).empty());
  client_.stop();  // a second stop is harmless
}

TEST(HttpClientTls, PeersAreVerifiedAgainstTheTrustStore) {
  const quenby::testing::TestAuthority authority;
  const quenby::testing::TestAuthority another_authority;
  LoopbackHttpServer server(
      [](const RecordedRequest&, Connection& c) {
        c.write(LoopbackHttpServer::answer(200, "secure"));
      },
      LoopbackHttpServer::TlsIdentity{authority.file("server-chain.pem"),
                                      authority.file("server.key")});
  // The server presents a chain from one authority. Only the client trusting that authority's root
  // completes the handshake; the client trusting the other root fails with the usual send error.
  const auto ours = net::TrustStore::from_pem_file(authority.file("root.pem"));
  const auto theirs = net::TrustStore::from_pem_file(another_authority.file("root.pem"));
  ASSERT_TRUE(ours && theirs);

  HttpClient trusting(ClientSettings{{}, *ours});
  const auto head = value_of(send_with(trusting, {"GET", server.url("/show"), {}, std::nullopt}));
  EXPECT_EQ(bytes_of(read_body_with(trusting, head)), text_bytes("secure"));

  HttpClient distrusting(ClientSettings{{}, *theirs});
  EXPECT_TRUE(error_of(send_with(distrusting, {"GET", server.url("/show"), {}, std::nullopt}))
                  .starts_with("error sending request for url (" + server.url("/show") + "): "));
  // The one recorded request is the trusting client's; the refused handshake never delivered a
  // request.
  EXPECT_EQ(server.requests().size(), 1u);  // the refused peer never got the request
}

}  // namespace
}  // namespace shell::http
