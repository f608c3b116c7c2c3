// The fetch service's client against a real HTTP server on loopback: what
// goes out, what comes back, redirects under the allow-list, cancelling, and
// the end of the client.
#include "shell/services/http/http_client.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "shell/core/handle.h"
#include "test_authority.h"

namespace shell::http {
namespace {

using ByteList = std::vector<std::uint8_t>;
using nlohmann::json;

// One request as the server received it.
struct Seen {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  ByteList body;
};

// A SoupServer on 127.0.0.1 with a port of its own, run on a thread of its
// own. Routes answer on that thread; a route may pause its message, which is
// then answered with 503 when the server goes.
class LoopbackServer {
 public:
  using Route = std::function<void(SoupServerMessage*, const std::string& base)>;

  // With a certificate, the server speaks HTTPS.
  explicit LoopbackServer(GTlsCertificate* certificate = nullptr)
      : certificate_(RefPtr<GTlsCertificate>::retain(certificate)) {
    std::promise<void> listening;
    thread_ = std::thread([this, &listening] { run(listening); });
    listening.get_future().wait();
  }

  ~LoopbackServer() {
    g_main_context_invoke(
        context_.get(),
        [](gpointer self) -> gboolean {
          auto* server = static_cast<LoopbackServer*>(self);
          for (auto* message : server->paused_) {
            soup_server_message_set_status(message, 503, nullptr);
            soup_server_message_unpause(message);
          }
          g_main_loop_quit(server->loop_.get());
          return G_SOURCE_REMOVE;
        },
        this);
    thread_.join();
  }

  std::string base() const {
    return std::string(certificate_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }
  std::string url(const std::string& path) const { return base() + path; }
  int port() const { return port_; }

  void route(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }

  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  static void respond(SoupServerMessage* message, guint status, std::string_view body = "",
                      std::map<std::string, std::string> headers = {}) {
    soup_server_message_set_status(message, status, nullptr);
    auto* out = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : headers) {
      soup_message_headers_append(out, name.c_str(), value.c_str());
    }
    soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_COPY,
                                     body.data(), body.size());
  }

  void hold(SoupServerMessage* message) {
    soup_server_message_pause(message);
    paused_.push_back(message);
  }

 private:
  void run(std::promise<void>& listening) {
    context_ = decltype(context_)::adopt(g_main_context_new());
    g_main_context_push_thread_default(context_.get());
    loop_ = decltype(loop_)::adopt(g_main_loop_new(context_.get(), FALSE));
    auto server =
        RefPtr<SoupServer>::adopt(soup_server_new("tls-certificate", certificate_.get(), nullptr));
    soup_server_add_handler(server.get(), nullptr, on_request, this, nullptr);
    ErrorSlot error;
    auto* address = g_inet_socket_address_new_from_string("127.0.0.1", 0);
    soup_server_listen(
        server.get(), address,
        certificate_ ? SOUP_SERVER_LISTEN_HTTPS : static_cast<SoupServerListenOptions>(0),
        error.out());
    g_object_unref(address);
    GSList* uris = soup_server_get_uris(server.get());
    port_ = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    listening.set_value();
    g_main_loop_run(loop_.get());
    soup_server_disconnect(server.get());
    g_main_context_pop_thread_default(context_.get());
  }

  static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                         gpointer self) {
    auto& server = *static_cast<LoopbackServer*>(self);
    Seen seen{soup_server_message_get_method(message), path, {}, {}};
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      seen.headers[lower] = value;
    }
    auto* body = soup_server_message_get_request_body(message);
    seen.body.assign(body->data, body->data + body->length);
    Route route;
    {
      std::lock_guard lock(server.mutex_);
      server.seen_.push_back(seen);
      if (auto it = server.routes_.find(path); it != server.routes_.end()) route = it->second;
    }
    if (route) {
      route(message, server.base());
    } else {
      respond(message, 404, "{\"detail\":\"Not Found\"}");
    }
  }

  RefPtr<GTlsCertificate> certificate_;
  Owned<GMainContext, g_main_context_unref> context_;
  Owned<GMainLoop, g_main_loop_unref> loop_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<Seen> seen_;
  std::vector<SoupServerMessage*> paused_;  // touched on the server's thread only
};

// A responder whose answer the test waits for.
struct PendingAnswer {
  std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future = promise->get_future();

  Responder responder() {
    return Responder([promise = promise](Answer a) { promise->set_value(std::move(a)); });
  }
  Answer get() {
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within 10 s";
      return Answer::failure("no answer");
    }
    return future.get();
  }
};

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

ByteList random_bytes(std::size_t size) {
  std::mt19937 generator(7);
  ByteList bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

template <typename Call>
Answer call(Call&& make_call) {
  PendingAnswer pending;
  make_call(pending.responder());
  return pending.get();
}

// Starts a request and waits for its head.
Answer send_with(HttpClient& client, FetchRequest request, RedirectCheck check = {}) {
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

  LoopbackServer server_;
  HttpClient client_{ClientSettings{}};
};

TEST_F(HttpClientTest, ALargeBinaryBodyGoesOutAndComesBackByteForByte) {
  server_.route("/echo", [](SoupServerMessage* m, const std::string&) {
    auto* body = soup_server_message_get_request_body(m);
    LoopbackServer::respond(m, 201, std::string_view(body->data, body->length), {{"X-Cue", "go"}});
  });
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

  const auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].headers.at("x-show"), "1");
  EXPECT_EQ(seen[0].headers.at("content-length"), std::to_string(payload.size()));
  EXPECT_EQ(seen[0].body, payload);
}

TEST_F(HttpClientTest, BodiesOfEveryShapeAreReadWhole) {
  const ByteList large = random_bytes(5 * 1024 * 1024);
  server_.route("/chunked", [&large](SoupServerMessage* m, const std::string&) {
    soup_server_message_set_status(m, 200, nullptr);
    auto* headers = soup_server_message_get_response_headers(m);
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    auto* body = soup_server_message_get_response_body(m);
    for (std::size_t at = 0; at < large.size(); at += 100000) {
      const auto n = std::min<std::size_t>(100000, large.size() - at);
      soup_message_body_append(body, SOUP_MEMORY_COPY, large.data() + at, n);
    }
    soup_message_body_complete(body);
  });
  server_.route("/exact", [&large](SoupServerMessage* m, const std::string&) {
    LoopbackServer::respond(
        m, 200, std::string_view(reinterpret_cast<const char*>(large.data()), large.size()));
  });
  server_.route("/none", [](SoupServerMessage* m, const std::string&) {
    soup_server_message_set_status(m, 204, nullptr);
  });
  struct Case {
    const char* method;
    const char* path;
    int status;
    ByteList body;
  };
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
  const auto redirect = [](guint status, std::string to) {
    return [status, to](SoupServerMessage* m, const std::string& base) {
      LoopbackServer::respond(m, status, "", {{"Location", to.starts_with("/") ? base + to : to}});
    };
  };
  server_.route("/target", [](SoupServerMessage* m, const std::string&) {
    LoopbackServer::respond(m, 200, "arrived");
  });
  server_.route("/302", redirect(302, "/target"));
  server_.route("/303", redirect(303, "/target"));
  server_.route("/307", redirect(307, "/target"));
  server_.route("/308", redirect(308, "/target#part"));
  server_.route("/dir/relative", redirect(301, "../target"));

  struct Case {
    const char* method;
    const char* path;
    const char* method_at_target;
    bool body_kept;
  };
  const Case cases[] = {
      {"POST", "/302", "GET", false}, {"PUT", "/302", "PUT", true},
      {"PUT", "/303", "GET", false},  {"POST", "/307", "POST", true},
      {"POST", "/308", "POST", true}, {"POST", "/dir/relative", "GET", false},
  };
  const ByteList show = text_bytes(R"({"cues":[]})");
  for (const auto& c : cases) {
    const auto before = server_.seen().size();
    const auto head = value_of(send(
        {c.method, server_.url(c.path), {{"Content-Type", "text/plain;charset=UTF-8"}}, show}));
    EXPECT_EQ(head["status"], 200) << c.path;
    EXPECT_EQ(head["url"], server_.url("/target")) << c.path;
    EXPECT_EQ(bytes_of(read_body(head)), text_bytes("arrived"));
    const auto seen = server_.seen();
    ASSERT_EQ(seen.size(), before + 2) << c.path;
    const Seen& at_target = seen.back();
    EXPECT_EQ(at_target.method, c.method_at_target) << c.method << " " << c.path;
    EXPECT_EQ(at_target.body, c.body_kept ? show : ByteList{}) << c.method << " " << c.path;
    EXPECT_EQ(at_target.headers.count("content-type"), c.body_kept ? 1u : 0u) << c.path;
  }
}

TEST_F(HttpClientTest, ARedirectOutsideTheAllowListFailsBeforeAnyConnection) {
  server_.route("/away", [](SoupServerMessage* m, const std::string& base) {
    LoopbackServer::respond(m, 302, "", {{"Location", base + "/forbidden"}});
  });
  server_.route("/loop", [](SoupServerMessage* m, const std::string& base) {
    LoopbackServer::respond(m, 307, "", {{"Location", base + "/loop"}});
  });
  server_.route("/to-file", [](SoupServerMessage* m, const std::string&) {
    LoopbackServer::respond(m, 302, "", {{"Location", "file:///etc/passwd"}});
  });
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
  for (const auto& seen : server_.seen()) EXPECT_NE(seen.path, "/forbidden");
  EXPECT_EQ(server_.seen().size(), 1u + 1u + 21u);  // the loop: the first and 20 redirects
}

TEST_F(HttpClientTest, CredentialsDoNotFollowARedirectToAnotherOrigin) {
  server_.route("/target",
                [](SoupServerMessage* m, const std::string&) { LoopbackServer::respond(m, 200); });
  server_.route("/same", [](SoupServerMessage* m, const std::string& base) {
    LoopbackServer::respond(m, 307, "", {{"Location", base + "/target"}});
  });
  const std::string other_origin = "http://localhost:" + std::to_string(server_.port()) + "/target";
  server_.route("/other", [other_origin](SoupServerMessage* m, const std::string&) {
    LoopbackServer::respond(m, 307, "", {{"Location", other_origin}});
  });
  for (const auto& [path, kept] : {std::pair{"/same", true}, std::pair{"/other", false}}) {
    value_of(send({"GET", server_.url(path), {{"Authorization", "Bearer show"}}, std::nullopt}));
    EXPECT_EQ(server_.seen().back().headers.count("authorization"), kept ? 1u : 0u) << path;
  }
}

TEST_F(HttpClientTest, CancelEndsAWaitingSendAndForgetsTheRequest) {
  server_.route("/hang", [this](SoupServerMessage* m, const std::string&) { server_.hold(m); });
  const auto id = client_.new_id();
  client_.start(id, {"POST", server_.url("/hang"), {}, ByteList{}}, {});
  PendingAnswer sent;
  client_.send(id, sent.responder());
  // Cancel only once the server holds the request, so the cancel meets a live exchange.
  for (int i = 0; i < 200 && server_.seen().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server_.seen().size(), 1u);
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
  server_.route("/once", [](SoupServerMessage* m, const std::string&) {
    LoopbackServer::respond(m, 200, "x");
  });
  const auto head = value_of(send({"GET", server_.url("/once"), {}, std::nullopt}));
  EXPECT_EQ(bytes_of(read_body(head)), ByteList{'x'});
  EXPECT_EQ(error_of(read_body(head)), "no response body with id " + head["rid"].dump());
}

TEST_F(HttpClientTest, ALocalResponseIsAnsweredLikeANetworkOne) {
  const auto id = client_.new_id();
  client_.start_local(id, {200, "OK", {{"content-type", "text/plain"}}, "data:,hi", {'h', 'i'}});
  const auto head = value_of(call([&](Responder r) { client_.send(id, std::move(r)); }));
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["headers"], json::parse(R"([["content-type","text/plain"]])"));
  EXPECT_EQ(head["url"], "data:,hi");
  EXPECT_EQ(bytes_of(read_body(head)), (ByteList{'h', 'i'}));
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(HttpClientTest, StopAnswersWhatWaitsAndEveryLaterCall) {
  server_.route("/hang", [this](SoupServerMessage* m, const std::string&) { server_.hold(m); });
  const auto id = client_.new_id();
  client_.start(id, {"GET", server_.url("/hang"), {}, std::nullopt}, {});
  PendingAnswer sent;
  client_.send(id, sent.responder());
  client_.stop();
  EXPECT_FALSE(error_of(sent.get()).empty());
  EXPECT_FALSE(error_of(call([&](Responder r) { client_.send(id, std::move(r)); })).empty());
  client_.stop();  // a second stop is harmless
}

TEST(HttpClientTls, PeersAreVerifiedAgainstTheTrustStore) {
  const quenby::testing::TestAuthority authority;
  const quenby::testing::TestAuthority another_authority;
  ErrorSlot error;
  auto certificate = RefPtr<GTlsCertificate>::adopt(
      g_tls_certificate_new_from_files(authority.file("server-chain.pem").c_str(),
                                       authority.file("server.key").c_str(), error.out()));
  ASSERT_TRUE(certificate) << error.message();
  LoopbackServer server(certificate.get());
  server.route("/show", [](SoupServerMessage* m, const std::string&) {
    LoopbackServer::respond(m, 200, "secure");
  });
  const auto ours = net::TrustStore::from_pem_file(authority.file("root.pem"));
  const auto theirs = net::TrustStore::from_pem_file(another_authority.file("root.pem"));
  ASSERT_TRUE(ours && theirs);

  HttpClient trusting(ClientSettings{{}, *ours});
  const auto head = value_of(send_with(trusting, {"GET", server.url("/show"), {}, std::nullopt}));
  EXPECT_EQ(bytes_of(read_body_with(trusting, head)), text_bytes("secure"));

  HttpClient distrusting(ClientSettings{{}, *theirs});
  EXPECT_TRUE(error_of(send_with(distrusting, {"GET", server.url("/show"), {}, std::nullopt}))
                  .starts_with("error sending request for url (" + server.url("/show") + "): "));
  EXPECT_EQ(server.seen().size(), 1u);  // the refused peer never got the request
}

}  // namespace
}  // namespace shell::http
