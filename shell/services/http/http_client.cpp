#include "shell/services/http/http_client.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "shell/core/handle.h"
#include "shell/net/proxy_resolver.h"
#include "shell/net/redirects.h"
#include "shell/net/tls_database.h"
#include "shell/scope/url/url.h"
#include "shell/services/http/response_bodies.h"

namespace shell::http {
namespace {

// GLib adds a type's interfaces under the lock that a class's initialization
// holds. SoupSession's class, when the worker initializes it, asks for GIO's
// socket address types; a thread that registers one of them at that moment
// (with its first socket address) waits for that lock while the worker waits
// for the type, and both hang. So the class is made on the thread that
// starts the worker, before the worker exists, and kept.
void make_session_class() {
  [[maybe_unused]] static const gpointer session_class = g_type_class_ref(SOUP_TYPE_SESSION);
}

using SharedBytes = RefPtr<GBytes, g_bytes_ref, g_bytes_unref>;

constexpr int kMaxRedirects = 20;  // as the Fetch standard allows

// The page's checks and syncs run side by side, so one host is given far
// more than libsoup's 2 connections: a request that its server holds delays
// no other to the same server.
constexpr int kMaxConnectionsPerHost = 16;
constexpr int kMaxConnections = 64;
// A request fails once its server has been silent this long (libsoup's own
// default, named here so that it is the one time limit the page's requests have).
constexpr guint kSilenceLimitSeconds = 60;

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
        loop_(Owned<GMainLoop, g_main_loop_unref>::adopt(g_main_loop_new(context_.get(), FALSE))) {
    make_session_class();
    thread_ = std::thread([this] { run(); });
  }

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
    bodies_.add_whole(body_id, id, std::move(response.body));
    exchanges_[id].head = nlohmann::json{{"status", response.status},
                                         {"statusText", response.status_text},
                                         {"headers", header_list(response.headers)},
                                         {"url", response.url},
                                         {"rid", body_id}};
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

  void read_body(std::uint64_t id, Responder responder) { bodies_.read(id, std::move(responder)); }

  void cancel(std::uint64_t id, Responder responder) {
    if (const auto it = exchanges_.find(id); it != exchanges_.end()) {
      g_cancellable_cancel(it->second.cancellable.get());
      if (it->second.waiting) it->second.waiting->reject("request cancelled");
      exchanges_.erase(it);
    }
    bodies_.cancel(id);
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

  // What a callback of the session needs to find its exchange again; the
  // exchange may be gone by then (cancelled).
  struct Pending {
    Worker* worker;
    std::uint64_t id;
  };

  using Exchanges = std::map<std::uint64_t, Exchange>;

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
    bodies_.cancel_all();
    while (operations_ > 0 || bodies_.reads_under_way() > 0) {
      g_main_context_iteration(context_.get(), TRUE);
    }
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
                            on_sent, new Pending{this, id});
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
    bodies_.add_stream(body_id, it->first, std::move(stream), exchange.cancellable,
                       announced_length(exchange));
    const char* reason = soup_message_get_reason_phrase(message);
    exchange.head = nlohmann::json{{"status", status},
                                   {"statusText", reason ? reason : ""},
                                   {"headers", header_list(response_headers)},
                                   {"url", exchange.request.url},
                                   {"rid", body_id}};
    if (exchange.waiting) settle(it);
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

  ClientSettings settings_;
  std::atomic<std::uint64_t>& ids_;
  Owned<GMainContext, g_main_context_unref> context_;
  Owned<GMainLoop, g_main_loop_unref> loop_;
  RefPtr<SoupSession> session_;
  Exchanges exchanges_;
  ResponseBodies bodies_;
  int operations_ = 0;  // the session's callbacks still to come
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
