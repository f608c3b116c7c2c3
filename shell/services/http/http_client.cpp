#include "shell/services/http/http_client.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "shell/core/handle.h"
#include "shell/net/proxy_resolver.h"
#include "shell/net/redirects.h"
#include "shell/net/tls_database.h"
#include "shell/scope/url/url.h"

namespace shell::http {
namespace {

using Bytes = std::vector<std::uint8_t>;
using SharedBytes = RefPtr<GBytes, g_bytes_ref, g_bytes_unref>;

constexpr int kMaxRedirects = 20;  // as the Fetch standard allows
constexpr std::size_t kReadChunk = 256 * 1024;
constexpr std::size_t kMiB = 1024 * 1024;
// A Content-Length beyond this is not believed in advance; the body still
// grows to whatever size it has, up to kMaxBodySize.
constexpr std::size_t kMaxPreallocation = 64 * kMiB;

// Every body is read into memory as soon as its head is in, so that its
// connection goes back to the session whether or not the page ever reads it.
// These bounds keep what that holds modest: one body, far above any show
// file; and the bodies held, by number and in all, beyond which the oldest
// that nobody waits for are let go.
constexpr std::size_t kMaxBodySize = 256 * kMiB;
constexpr std::size_t kMaxHeldBodies = 64;
constexpr std::size_t kMaxHeldBytes = 2 * kMaxBodySize;
// How many let-go bodies are still named as such when the page asks for them.
constexpr std::size_t kRememberedDrops = 256;

// The page's checks and syncs run side by side, so one host is given far
// more than libsoup's 2 connections: a request that its server holds delays
// no other to the same server.
constexpr int kMaxConnectionsPerHost = 16;
constexpr int kMaxConnections = 64;
// A request fails once its server has been silent this long (libsoup's own
// default, named here so that it is the one time limit the page's requests have).
constexpr guint kSilenceLimitSeconds = 60;

std::string mib(std::size_t bytes) {
  return std::to_string(bytes / kMiB) + " MiB";
}

// The bytes as GLib's, still in their own storage.
template <typename Storage>
SharedBytes shared_bytes(Storage bytes) {
  auto* owned = new Storage(std::move(bytes));
  return SharedBytes::adopt(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Storage*>(p); }, owned));
}

SharedBytes shared_bytes(RequestBody body) {
  return std::visit([](auto& bytes) { return shared_bytes(std::move(bytes)); }, body);
}

using net::is_redirect;

// Whether two URLs share scheme, host and port.
bool same_origin(const url::Url& a, const url::Url& b) {
  return a.scheme == b.scheme && a.host == b.host &&
         a.port.value_or(url::default_port(a.scheme).value_or(0)) ==
             b.port.value_or(url::default_port(b.scheme).value_or(0));
}

nlohmann::json header_list(SoupMessageHeaders* headers) {
  nlohmann::json list = nlohmann::json::array();
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    list.push_back(nlohmann::json::array({name, value}));
  }
  return list;
}

nlohmann::json header_list(const HeaderList& headers) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [name, value] : headers) list.push_back(nlohmann::json::array({name, value}));
  return list;
}

}  // namespace

// Everything below runs on the client's own thread, except `post` and the
// thread's start and end.
class HttpClient::Worker {
 public:
  Worker(ClientSettings settings, std::atomic<std::uint64_t>& ids)
      : settings_(std::move(settings)),
        ids_(ids),
        context_(Owned<GMainContext, g_main_context_unref>::adopt(g_main_context_new())),
        loop_(Owned<GMainLoop, g_main_loop_unref>::adopt(g_main_loop_new(context_.get(), FALSE))),
        thread_([this] { run(); }) {}

  ~Worker() { stop(); }

  // Runs `task` on the client's thread; after stop, drops it (its
  // responders answer with an error as they go).
  template <typename Task>
  void post(Task task) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    g_main_context_invoke_full(
        context_.get(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          try {
            (*static_cast<Task*>(data))();
          } catch (const std::exception& e) {
            g_printerr("http client: %s\n", e.what());
          }
          return G_SOURCE_REMOVE;
        },
        new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
  }

  // Runs `method` with `args` on the client's thread.
  template <typename... Params, typename... Args>
  void call(void (Worker::*method)(Params...), Args&&... args) {
    post([this, method, ... args = std::forward<Args>(args)]() mutable {
      (this->*method)(std::move(args)...);
    });
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
    }
    post([this] { wind_down(); });
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    if (thread_.joinable()) thread_.join();
  }

  void start(std::uint64_t id, FetchRequest request, RedirectCheck may_redirect) {
    auto& exchange = exchanges_[id];
    exchange.request = std::move(request);
    if (exchange.request.body) exchange.body = shared_bytes(std::move(*exchange.request.body));
    exchange.request.body.reset();
    exchange.may_redirect = std::move(may_redirect);
    exchange.cancellable = RefPtr<GCancellable>::adopt(g_cancellable_new());
    begin(id, exchange);
  }

  void start_local(std::uint64_t id, LocalResponse response) {
    const std::uint64_t body_id = new_id();
    auto& body = bodies_[body_id];
    body.request_id = id;
    *body.data = std::move(response.body);
    body.filled = body.data->size();
    body.done = true;
    exchanges_[id].head = nlohmann::json{{"status", response.status},
                                         {"statusText", response.status_text},
                                         {"headers", header_list(response.headers)},
                                         {"url", response.url},
                                         {"rid", body_id}};
    let_go_beyond_count(body_id);
  }

  void send(std::uint64_t id, Responder responder) {
    const auto it = exchanges_.find(id);
    if (it == exchanges_.end()) return responder.reject(no_request(id));
    Exchange& exchange = it->second;
    if (exchange.waiting)
      return responder.reject("request " + std::to_string(id) + " is already being sent");
    exchange.waiting = std::move(responder);
    if (exchange.head || exchange.error) settle(it);
  }

  void read_body(std::uint64_t id, Responder responder) {
    const auto it = bodies_.find(id);
    if (it == bodies_.end()) {
      if (std::ranges::find(dropped_, id) != dropped_.end()) {
        return responder.reject("the response body " + std::to_string(id) +
                                " was let go unread: more than " + std::to_string(kMaxHeldBodies) +
                                " bodies or " + mib(kMaxHeldBytes) + " were held");
      }
      return responder.reject("no response body with id " + std::to_string(id));
    }
    Body& body = it->second;
    if (body.waiting)
      return responder.reject("the body " + std::to_string(id) + " is already being read");
    body.waiting = std::move(responder);
    if (body.done) finish_body(it);  // else reading already, since its head came in
  }

  void cancel(std::uint64_t id, Responder responder) {
    if (const auto it = exchanges_.find(id); it != exchanges_.end()) {
      g_cancellable_cancel(it->second.cancellable.get());
      if (it->second.waiting) it->second.waiting->reject("request cancelled");
      exchanges_.erase(it);
    }
    for (auto it = bodies_.begin(); it != bodies_.end();) {
      auto& [body_id, body] = *it;
      if (body_id != id && body.request_id != id) {
        ++it;
        continue;
      }
      if (body.cancellable) g_cancellable_cancel(body.cancellable.get());
      if (body.waiting) body.waiting->reject("request cancelled");
      it = bodies_.erase(it);
    }
    responder.resolve(nullptr);
  }

 private:
  struct Exchange {
    FetchRequest request;  // its body moved into `body`
    SharedBytes body;
    RedirectCheck may_redirect;
    int redirects = 0;
    RefPtr<GCancellable> cancellable;
    RefPtr<SoupMessage> message;
    std::optional<nlohmann::json> head;
    std::optional<std::string> error;
    std::optional<Responder> waiting;
  };

  struct Body {
    std::uint64_t request_id = 0;
    RefPtr<GInputStream> stream;
    RefPtr<GCancellable> cancellable;
    // Shared with the read under way, which may still write into it once
    // the body has gone (cancelled, or let go).
    std::shared_ptr<Bytes> data = std::make_shared<Bytes>();
    std::size_t filled = 0;
    std::optional<std::size_t> announced;  // its Content-Length
    bool done = false;
    std::optional<std::string> error;
    std::optional<Responder> waiting;
  };

  // What a callback of the session needs to find its exchange or body again;
  // the entry may be gone by then (cancelled).
  struct Pending {
    Worker* worker;
    std::uint64_t id;
    std::shared_ptr<Bytes> buffer;  // of a read: what it reads into
  };

  using Exchanges = std::map<std::uint64_t, Exchange>;
  using Bodies = std::map<std::uint64_t, Body>;

  std::uint64_t new_id() { return ids_.fetch_add(1); }

  static std::string no_request(std::uint64_t id) {
    return "no fetch request with id " + std::to_string(id);
  }

  void run() {
    g_main_context_push_thread_default(context_.get());
    auto resolver = net::make_proxy_resolver(settings_.proxies);
    session_ = RefPtr<SoupSession>::adopt(soup_session_new_with_options(
        "proxy-resolver", resolver.get(), "max-conns", kMaxConnections, "max-conns-per-host",
        kMaxConnectionsPerHost, "timeout", kSilenceLimitSeconds, nullptr));
    const auto database =
        net::make_tls_database(settings_.trust ? *settings_.trust : net::TrustStore::system());
    soup_session_set_tls_database(session_.get(), database.get());
    g_main_loop_run(loop_.get());
    session_.reset();
    g_main_context_pop_thread_default(context_.get());
  }

  // Cancels everything, waits for the session's callbacks to come back, and
  // ends the loop.
  void wind_down() {
    for (auto& [id, exchange] : exchanges_) g_cancellable_cancel(exchange.cancellable.get());
    for (auto& [id, body] : bodies_) {
      if (body.cancellable) g_cancellable_cancel(body.cancellable.get());
    }
    while (operations_ > 0) g_main_context_iteration(context_.get(), TRUE);
    exchanges_.clear();
    bodies_.clear();
    soup_session_abort(session_.get());
    g_main_loop_quit(loop_.get());
  }

  void begin(std::uint64_t id, Exchange& exchange) {
    const FetchRequest& request = exchange.request;
    ErrorSlot error;
    auto* uri =
        g_uri_parse(request.url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), error.out());
    if (!uri) return fail(id, "invalid url " + request.url + ": " + error.message());
    exchange.message =
        RefPtr<SoupMessage>::adopt(soup_message_new_from_uri(request.method.c_str(), uri));
    g_uri_unref(uri);
    SoupMessage* message = exchange.message.get();
    // Redirects are followed here, so that each new URL meets the allow-list.
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    auto* headers = soup_message_get_request_headers(message);
    for (const auto& [name, value] : request.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    if (exchange.body)
      soup_message_set_request_body_from_bytes(message, nullptr, exchange.body.get());
    ++operations_;
    soup_session_send_async(session_.get(), message, G_PRIORITY_DEFAULT, exchange.cancellable.get(),
                            on_sent, new Pending{this, id, nullptr});
  }

  static void on_sent(GObject* session, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    Worker& self = *pending->worker;
    --self.operations_;
    ErrorSlot error;
    auto stream = RefPtr<GInputStream>::adopt(
        soup_session_send_finish(SOUP_SESSION(session), result, error.out()));
    const auto it = self.exchanges_.find(pending->id);
    if (it == self.exchanges_.end()) return;  // cancelled meanwhile
    if (!stream) {
      return self.fail(pending->id, "error sending request for url (" + it->second.request.url +
                                        "): " + error.message());
    }
    self.received(it, std::move(stream));
  }

  void received(Exchanges::iterator it, RefPtr<GInputStream> stream) {
    Exchange& exchange = it->second;
    SoupMessage* message = exchange.message.get();
    const guint status = soup_message_get_status(message);
    auto* response_headers = soup_message_get_response_headers(message);
    const char* location = soup_message_headers_get_one(response_headers, "Location");
    if (is_redirect(status) && location) return redirect(it, status, location);

    const std::uint64_t body_id = new_id();
    Body& body = bodies_[body_id];
    body.request_id = it->first;
    body.stream = std::move(stream);
    body.cancellable = exchange.cancellable;
    const auto length = announced_length(exchange);
    if (length && *length > kMaxBodySize) {
      // Not read at all: dropping the stream closes its connection.
      body.stream.reset();
      body.error = too_large();
      body.done = true;
    } else if (length) {
      // One byte more, so that the end of the stream is seen without growing.
      body.data->reserve(std::min(*length, kMaxPreallocation) + 1);
      body.announced = *length;
    }
    const char* reason = soup_message_get_reason_phrase(message);
    exchange.head = nlohmann::json{{"status", status},
                                   {"statusText", reason ? reason : ""},
                                   {"headers", header_list(response_headers)},
                                   {"url", exchange.request.url},
                                   {"rid", body_id}};
    if (!body.done) read_more(body_id, body);
    if (exchange.waiting) settle(it);
    let_go_beyond_count(body_id);
  }

  // The length of the body to come, when the response says it in advance.
  static std::optional<std::size_t> announced_length(const Exchange& exchange) {
    auto* headers = soup_message_get_response_headers(exchange.message.get());
    if (exchange.request.method == "HEAD" ||
        soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH ||
        soup_message_headers_get_one(headers, "Content-Encoding")) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(soup_message_headers_get_content_length(headers));
  }

  // Follows one redirect as the Fetch standard's HTTP-redirect fetch does.
  void redirect(Exchanges::iterator it, guint status, const std::string& location) {
    const std::uint64_t id = it->first;
    Exchange& exchange = it->second;
    FetchRequest& request = exchange.request;
    const auto current = url::parse_url(request.url);
    auto next = current ? url::parse_url(location, &*current) : std::nullopt;
    if (!next) return fail(id, "invalid redirect location " + location + " from " + request.url);
    next->fragment.reset();
    const std::string next_url = next->href();
    if (next->scheme != "http" && next->scheme != "https") {
      return fail(id, "redirect to a URL that is not http or https: " + next_url);
    }
    if (++exchange.redirects > kMaxRedirects) return fail(id, "too many redirects: " + next_url);
    if (auto refusal = exchange.may_redirect ? exchange.may_redirect(next_url) : std::nullopt) {
      return fail(id, *refusal);
    }
    // 301 and 302 turn a POST into a GET, 303 anything but HEAD; the body
    // and the headers that describe it go.
    if (((status == 301 || status == 302) && request.method == "POST") ||
        (status == 303 && request.method != "GET" && request.method != "HEAD")) {
      request.method = "GET";
      exchange.body.reset();
      std::erase_if(request.headers, [](const Header& h) {
        return header_name_is(h.first, "Content-Type") ||
               header_name_is(h.first, "Content-Encoding") ||
               header_name_is(h.first, "Content-Language") ||
               header_name_is(h.first, "Content-Location");
      });
    }
    // Credentials stay with the origin they were meant for.
    if (!same_origin(*current, *next)) {
      std::erase_if(request.headers,
                    [](const Header& h) { return header_name_is(h.first, "Authorization"); });
    }
    request.url = next_url;
    begin(id, exchange);
  }

  void fail(std::uint64_t id, std::string message) {
    const auto it = exchanges_.find(id);
    if (it == exchanges_.end()) return;
    it->second.error = std::move(message);
    if (it->second.waiting) settle(it);
  }

  // Answers the waiting `send` with the head or the error; the exchange ends.
  void settle(Exchanges::iterator it) {
    Exchange& exchange = it->second;
    if (exchange.error) {
      exchange.waiting->reject(std::move(*exchange.error));
    } else {
      exchange.waiting->resolve(std::move(*exchange.head));
    }
    exchanges_.erase(it);
  }

  static std::string too_large() {
    return "error reading the response body: it is larger than " + mib(kMaxBodySize);
  }

  // Reads into the body's own storage, which grows only when it is full: a
  // body whose length was announced is read into one allocation. It grows to
  // one byte beyond its announced length or kMaxBodySize at most, which
  // tells a body of just that size from a larger one.
  void read_more(std::uint64_t id, Body& body) {
    Bytes& data = *body.data;
    if (body.filled == data.size()) {
      const bool reserved = data.capacity() > data.size();
      const std::size_t wanted =
          std::min(reserved ? data.capacity() : std::max(data.size() * 2, body.filled + kReadChunk),
                   std::min(body.announced.value_or(kMaxBodySize), kMaxBodySize) + 1);
      if (!make_room(id, wanted > data.capacity() ? wanted - data.capacity() : 0)) {
        return end_body(id, body,
                        "error reading the response body: the bodies held unread and under "
                        "way exceed " +
                            mib(kMaxHeldBytes));
      }
      data.resize(wanted);
    }
    ++operations_;
    g_input_stream_read_async(body.stream.get(), data.data() + body.filled,
                              data.size() - body.filled, G_PRIORITY_DEFAULT, body.cancellable.get(),
                              on_read, new Pending{this, id, body.data});
  }

  static void on_read(GObject* stream, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    Worker& self = *pending->worker;
    --self.operations_;
    ErrorSlot error;
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, error.out());
    const auto it = self.bodies_.find(pending->id);
    if (it == self.bodies_.end()) return;  // cancelled meanwhile
    Body& body = it->second;
    if (n < 0) {
      return self.end_body(pending->id, body,
                           std::string("error reading the response body: ") + error.message());
    }
    if (n > 0) {
      body.filled += static_cast<std::size_t>(n);
      if (body.filled > kMaxBodySize) return self.end_body(pending->id, body, too_large());
      return self.read_more(pending->id, body);
    }
    self.end_body(pending->id, body, std::nullopt);
  }

  // The body is whole, or has failed with `error` (its bytes go then, and
  // dropping the stream closes its connection).
  void end_body(std::uint64_t id, Body& body, std::optional<std::string> error) {
    body.done = true;
    body.stream.reset();
    if (error) {
      body.error = std::move(error);
      Bytes().swap(*body.data);
    } else {
      body.data->resize(body.filled);
    }
    finish_body(bodies_.find(id));
  }

  // Bytes held by every body, read or being read.
  std::size_t held_bytes() const {
    std::size_t total = 0;
    for (const auto& [id, body] : bodies_) total += body.data->capacity();
    return total;
  }

  // Lets go of the oldest body that nobody waits for, other than `keep`;
  // false when there is none.
  bool let_go_oldest(std::uint64_t keep) {
    const auto it = std::ranges::find_if(bodies_, [keep](const auto& entry) {
      return entry.first != keep && !entry.second.waiting;
    });
    if (it == bodies_.end()) return false;
    if (it->second.cancellable && !it->second.done)
      g_cancellable_cancel(it->second.cancellable.get());
    dropped_.push_back(it->first);
    if (dropped_.size() > kRememberedDrops) dropped_.pop_front();
    bodies_.erase(it);
    return true;
  }

  // Whether `more` bytes may be held for body `id`, after letting go of
  // older unclaimed bodies if need be.
  bool make_room(std::uint64_t id, std::size_t more) {
    while (held_bytes() + more > kMaxHeldBytes) {
      if (!let_go_oldest(id)) return false;
    }
    return true;
  }

  void let_go_beyond_count(std::uint64_t keep) {
    while (bodies_.size() > kMaxHeldBodies && let_go_oldest(keep)) {
    }
  }

  void finish_body(Bodies::iterator it) {
    Body& body = it->second;
    if (!body.waiting) return;
    if (body.error) {
      body.waiting->reject(std::move(*body.error));
    } else {
      body.waiting->resolve(std::move(*body.data));
    }
    bodies_.erase(it);
  }

  ClientSettings settings_;
  std::atomic<std::uint64_t>& ids_;
  Owned<GMainContext, g_main_context_unref> context_;
  Owned<GMainLoop, g_main_loop_unref> loop_;
  RefPtr<SoupSession> session_;
  Exchanges exchanges_;
  Bodies bodies_;
  std::deque<std::uint64_t> dropped_;  // the latest bodies let go unread
  int operations_ = 0;                 // session callbacks still to come
  std::mutex mutex_;
  bool stopped_ = false;
  std::thread thread_;  // last: it starts once everything above exists
};

HttpClient::HttpClient(ClientSettings settings)
    : worker_(std::make_unique<Worker>(std::move(settings), next_id_)) {}

HttpClient::~HttpClient() {
  stop();
}

void HttpClient::stop() {
  worker_->stop();
}

void HttpClient::start(std::uint64_t id, FetchRequest request, RedirectCheck may_redirect) {
  worker_->call(&Worker::start, id, std::move(request), std::move(may_redirect));
}

void HttpClient::start_local(std::uint64_t id, LocalResponse response) {
  worker_->call(&Worker::start_local, id, std::move(response));
}

void HttpClient::send(std::uint64_t id, Responder responder) {
  worker_->call(&Worker::send, id, std::move(responder));
}

void HttpClient::read_body(std::uint64_t id, Responder responder) {
  worker_->call(&Worker::read_body, id, std::move(responder));
}

void HttpClient::cancel(std::uint64_t id, Responder responder) {
  worker_->call(&Worker::cancel, id, std::move(responder));
}

}  // namespace shell::http
