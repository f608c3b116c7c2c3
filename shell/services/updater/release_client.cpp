#include "shell/services/updater/release_client.h"

#include <libsoup/soup.h>

#include <vector>

#include "shell/core/handle.h"
#include "shell/net/proxy_resolver.h"
#include "shell/net/tls_database.h"

namespace shell::update {
namespace {

// Seconds without any progress after which a request gives up.
constexpr unsigned kIdleTimeoutSeconds = 30;
constexpr std::size_t kChunkSize = 64 * 1024;

using Message = RefPtr<SoupMessage>;
using Stream = RefPtr<GInputStream>;

std::string status_text(SoupMessage* message) {
  const unsigned status = soup_message_get_status(message);
  const char* reason = soup_message_get_reason_phrase(message);
  std::string text = std::to_string(status);
  if (reason && *reason) text += std::string(" ") + reason;
  return text;
}

}  // namespace

ReleaseClient::ReleaseClient(const Connection& connection, GCancellable* cancellable)
    : cancellable_(cancellable) {
  auto resolver = net::make_proxy_resolver(connection.proxies);
  session_ = RefPtr<SoupSession>::adopt(soup_session_new_with_options(
      "proxy-resolver", resolver.get(), "timeout", kIdleTimeoutSeconds, "user-agent",
      connection.user_agent.c_str(), nullptr));
  auto database = net::make_tls_database(connection.trust);
  soup_session_set_tls_database(session_.get(), database.get());
}

Expected<ReleaseClient::Answer> ReleaseClient::fetch_manifest(const std::string& url) {
  auto message = Message::adopt(soup_message_new(SOUP_METHOD_GET, url.c_str()));
  if (!message) return Unexpected{"the update endpoint is not a URL: " + url};
  soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept",
                               "application/json");
  ErrorSlot error;
  auto body = RefPtr<GBytes, g_bytes_ref, g_bytes_unref>::adopt(
      soup_session_send_and_read(session_.get(), message.get(), cancellable_, error.out()));
  if (!body) return Unexpected{"no answer from " + url + ": " + error.message()};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(body.get(), &size));
  return Answer{soup_message_get_status(message.get()), std::string(data ? data : "", size)};
}

std::optional<std::string> ReleaseClient::download(
    const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& on_start,
    const ChunkSink& on_chunk) {
  auto message = Message::adopt(soup_message_new(SOUP_METHOD_GET, url.c_str()));
  if (!message) return "the update package address is not a URL: " + url;
  ErrorSlot error;
  auto stream =
      Stream::adopt(soup_session_send(session_.get(), message.get(), cancellable_, error.out()));
  if (!stream) return "no answer from " + url + ": " + error.message();
  if (!SOUP_STATUS_IS_SUCCESSFUL(soup_message_get_status(message.get()))) {
    return "the release host answered " + url + " with status " + status_text(message.get());
  }

  SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
  std::optional<std::uint64_t> length;
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  }
  on_start(length);

  std::vector<std::uint8_t> buffer(kChunkSize);
  std::uint64_t received = 0;
  for (;;) {
    gsize count = 0;
    if (!g_input_stream_read_all(stream.get(), buffer.data(), buffer.size(), &count, cancellable_,
                                 error.out())) {
      return "the download of " + url + " broke off: " + error.message();
    }
    if (count == 0) break;
    received += count;
    if (auto stop = on_chunk(std::span(buffer.data(), count))) return stop;
    if (count < buffer.size()) break;  // read_all returns less only at the end
  }
  if (length && received != *length) {
    return "the download of " + url + " ended after " + std::to_string(received) + " of " +
           std::to_string(*length) + " bytes";
  }
  return std::nullopt;
}

}  // namespace shell::update
