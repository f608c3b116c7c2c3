#include "shell/net/blocking_http.h"

#include <libsoup/soup.h>

#include "shell/core/handle.h"
#include "shell/net/proxy_resolver.h"
#include "shell/net/redirects.h"
#include "shell/net/tls_database.h"
#include "shell/net/tls_version_floor.h"

namespace shell::net {
namespace {

using Clock = std::chrono::steady_clock;
using MainContextPtr = RefPtr<GMainContext, g_main_context_ref, g_main_context_unref>;
constexpr auto kHttpUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

// The client's own context is the thread's default while it works, so that
// every callback of libsoup and GIO comes back to this thread and nowhere else.
class ContextScope {
 public:
  explicit ContextScope(GMainContext* context) : context_(context) {
    g_main_context_push_thread_default(context_);
  }
  ~ContextScope() { g_main_context_pop_thread_default(context_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  GMainContext* context_;
};

struct Finished {
  RefPtr<GAsyncResult> result;  // empty when the deadline came first
};

struct OperationState {
  RefPtr<GAsyncResult> result;
  bool done = false;
};

struct TimerState {
  GCancellable* cancellable;
  bool fired = false;
};

// Starts one asynchronous operation with `cancellable` and runs the context
// until it has finished. At the deadline the operation is cancelled; GIO still
// finishes it, with a cancellation error, and the loop ends then.
template <typename Start>
Finished run_until_finished(GMainContext* context, Clock::time_point deadline,
                            GCancellable* cancellable, Start start) {
  OperationState operation;
  TimerState timer_state{cancellable};

  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<long long>(0, left.count())));
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        auto* state = static_cast<TimerState*>(data);
        state->fired = true;
        g_cancellable_cancel(state->cancellable);
        return G_SOURCE_REMOVE;
      },
      &timer_state, nullptr);
  g_source_attach(timer, context);

  start(
      cancellable,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* state = static_cast<OperationState*>(data);
        state->result = RefPtr<GAsyncResult>::retain(result);
        state->done = true;
      },
      &operation);
  while (!operation.done) g_main_context_iteration(context, TRUE);

  g_source_destroy(timer);
  g_source_unref(timer);
  if (timer_state.fired) return Finished{};
  return Finished{std::move(operation.result)};
}

// An http or https URL with a host; anything else is no address to send to.
RefPtr<GUri, g_uri_ref, g_uri_unref> parse_http_url(const std::string& url, std::string& error) {
  ErrorSlot slot;
  auto uri = RefPtr<GUri, g_uri_ref, g_uri_unref>::adopt(
      g_uri_parse(url.c_str(), kHttpUriFlags, slot.out()));
  if (!uri) {
    error = std::string("invalid URL: ") + slot.message();
    return {};
  }
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if ((g_strcmp0(scheme, "http") != 0 && g_strcmp0(scheme, "https") != 0) || !host || !*host) {
    error = "invalid URL: " + url + " is no http or https address";
    return {};
  }
  return uri;
}

}  // namespace

struct BlockingHttpRequest::Client {
  MainContextPtr context;
  RefPtr<SoupSession> session;
  RefPtr<SoupMessage> message;  // the last one sent: the one whose answer is read
  RefPtr<GInputStream> body;

  ~Client() {
    ContextScope scope(context.get());
    if (session) soup_session_abort(session.get());
    body.reset();
    message.reset();
    session.reset();
    // Let what the abort scheduled run, so that nothing of it outlives the context.
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
  }
};

BlockingHttpRequest::BlockingHttpRequest(HttpClientSettings settings)
    : settings_(std::move(settings)), client_(std::make_unique<Client>()) {
  client_->context = MainContextPtr::adopt(g_main_context_new());
  ContextScope scope(client_->context.get());
  const auto resolver = make_proxy_resolver(settings_.proxies);
  const auto database =
      make_tls_database(settings_.trust ? *settings_.trust : TrustStore::system());
  // No user agent, no cookie jar (none by default), no I/O time-out of
  // libsoup's own: the two time limits of the settings are the only ones.
  client_->session = RefPtr<SoupSession>::adopt(
      soup_session_new_with_options("proxy-resolver", resolver.get(), "tls-database",
                                    database.get(), "timeout", 0u, "idle-timeout", 0u, nullptr));
  // The decoder would ask for compressed answers; the body is wanted as sent.
  soup_session_remove_feature_by_type(client_->session.get(), SOUP_TYPE_CONTENT_DECODER);
}

BlockingHttpRequest::~BlockingHttpRequest() = default;

Expected<HttpAnswerHead> BlockingHttpRequest::send(const HttpRequest& request) {
  ContextScope scope(client_->context.get());
  const auto deadline = Clock::now() + settings_.head_time_limit;
  std::string error;
  auto uri = parse_http_url(request.url, error);
  if (!uri) return Unexpected{error};

  std::string method = request.method;
  bool with_body = method != "GET" && method != "HEAD";
  for (int redirects = 0;; ++redirects) {
    auto message = RefPtr<SoupMessage>::adopt(soup_message_new_from_uri(method.c_str(), uri.get()));
    soup_message_set_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    // libsoup asks for keep-alive in so many words; HTTP/1.1 keeps connections by itself.
    g_signal_connect(message.get(), "starting", G_CALLBACK(+[](SoupMessage* m, gpointer) {
                       soup_message_headers_remove(soup_message_get_request_headers(m),
                                                   "Connection");
                     }),
                     nullptr);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    soup_message_headers_append(headers, "Accept", "*/*");
    const char* content_type = nullptr;
    for (const auto& [name, value] : request.headers) {
      // Given with the body, so that it is sent exactly once.
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        content_type = value.c_str();
        continue;
      }
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    if (with_body) {
      auto bytes = Owned<GBytes, g_bytes_unref>::adopt(
          g_bytes_new(request.body.data(), request.body.size()));
      soup_message_set_request_body_from_bytes(message.get(), content_type, bytes.get());
    }

    SoupSession* session = client_->session.get();
    const TlsVersionFloor floor(message.get());
    const Finished finished =
        run_until_finished(client_->context.get(), deadline, floor.cancellable(),
                           [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
                             soup_session_send_async(session, message.get(), G_PRIORITY_DEFAULT,
                                                     cancellable, done, data);
                           });
    if (floor.refusal()) return Unexpected{*floor.refusal()};
    if (!finished.result) return Unexpected{"no answer within the time limit"};
    ErrorSlot slot;
    auto stream = RefPtr<GInputStream>::adopt(
        soup_session_send_finish(session, finished.result.get(), slot.out()));
    if (!stream) return Unexpected{slot.message()};

    const guint status = soup_message_get_status(message.get());
    SoupMessageHeaders* answer = soup_message_get_response_headers(message.get());
    const char* location = soup_message_headers_get_one(answer, "Location");
    if (!is_redirect(status) || !location) {
      client_->message = std::move(message);
      client_->body = std::move(stream);

      HttpAnswerHead head;
      head.status = static_cast<int>(status);
      GHashTable* params = nullptr;
      if (soup_message_headers_get_content_type(answer, &params) && params) {
        if (const auto* charset =
                static_cast<const char*>(g_hash_table_lookup(params, "charset"))) {
          head.charset = charset;
        }
      }
      if (params) g_hash_table_destroy(params);
      return head;
    }

    if (redirects == settings_.max_redirects) return Unexpected{"too many redirects"};
    const OwnedString from = OwnedString::adopt(g_uri_to_string(uri.get()));
    const auto next = redirect_target(from.get(), location);
    if (!next) return Unexpected{next.error()};
    uri = parse_http_url(*next, error);
    if (!uri) return Unexpected{"bad redirect: " + error};
    // 307 and 308 repeat the request as it was; the others turn it into a GET.
    if (status != 307 && status != 308 && method != "HEAD") {
      method = "GET";
      with_body = false;
    }
  }
}

Expected<std::string> BlockingHttpRequest::read_body() {
  if (!client_->body) return Unexpected{"no answer to read"};
  ContextScope scope(client_->context.get());
  const auto deadline = Clock::now() + settings_.body_time_limit;
  GInputStream* stream = client_->body.get();
  std::string body;
  while (true) {
    const auto read_cancellable = RefPtr<GCancellable>::adopt(g_cancellable_new());
    const Finished finished =
        run_until_finished(client_->context.get(), deadline, read_cancellable.get(),
                           [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
                             g_input_stream_read_bytes_async(stream, 256 * 1024, G_PRIORITY_DEFAULT,
                                                             cancellable, done, data);
                           });
    if (!finished.result) return Unexpected{"the body did not come within the time limit"};
    ErrorSlot slot;
    auto chunk = Owned<GBytes, g_bytes_unref>::adopt(
        g_input_stream_read_bytes_finish(stream, finished.result.get(), slot.out()));
    if (!chunk) return Unexpected{slot.message()};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
    if (size == 0) break;
    body.append(data, size);
  }
  client_->body.reset();
  // libsoup ends a body whose connection closed early as if it were whole;
  // its length tells. (A chunked body cut between two chunks cannot be told.)
  SoupMessageHeaders* answer = soup_message_get_response_headers(client_->message.get());
  if (soup_message_headers_get_encoding(answer) == SOUP_ENCODING_CONTENT_LENGTH &&
      body.size() != static_cast<std::size_t>(soup_message_headers_get_content_length(answer))) {
    return Unexpected{"the connection closed before the whole body had come"};
  }
  return body;
}

}  // namespace shell::net
