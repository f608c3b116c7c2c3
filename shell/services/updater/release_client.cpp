/*
 * Fetches update manifests and packages over libsoup, using the configured proxies, user agent and
 * trust store. send issues a GET with libsoup's own redirects off, applies a TLS version floor and
 * follows redirects itself through net::redirect_target. fetch_manifest reads the whole body into
 * memory under a size limit and returns whatever status came back. download requires a success
 * status, streams fixed-size chunks to the caller's sink and checks the size limit and the stated
 * length. Both enforce their limit first on the stated length and again on the bytes actually
 * read.
 */
#include "shell/services/updater/release_client.h"

#include <libsoup/soup.h>

#include <vector>

#include "shell/core/handle.h"
#include "shell/net/proxy_resolver.h"
#include "shell/net/redirects.h"
#include "shell/net/tls_database.h"
#include "shell/net/tls_version_floor.h"

namespace shell::update {
namespace {

// Seconds without any progress after which a request gives up.
constexpr unsigned kIdleTimeoutSeconds = 30;
// Reads go in 64 KiB pieces, so download hands the sink at most this many bytes at once.
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr int kMaxRedirects = 10;

std::string status_text(SoupMessage* message) {
  const unsigned status = soup_message_get_status(message);
  const char* reason = soup_message_get_reason_phrase(message);
  std::string text = std::to_string(status);
  if (reason && *reason) text += std::string(" ") + reason;
  return text;
}

// Whole mebibytes rounded down: 1,572,864 bytes shows as "1 MiB".
std::string mib(std::uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

// The length that the answer states, when it states one.
std::optional<std::uint64_t> stated_length(SoupMessage* message) {
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  // A chunked or close-delimited answer states no length, so nothing is returned for it.
  if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH) return {};
  return static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
}

}  // namespace

ReleaseClient::ReleaseClient(const Connection& connection, GCancellable* cancellable)
    : cancellable_(cancellable) {
  auto resolver = net::make_proxy_resolver(connection.proxies);
  session_ = RefPtr<SoupSession>::adopt(soup_session_new_with_options(
      "proxy-resolver", resolver.get(), "timeout", kIdleTimeoutSeconds, "user-agent",
      connection.user_agent.c_str(), nullptr));
  // Every request of this session checks certificates against the database built from the
  // connection's trust setting.
  auto database = net::make_tls_database(connection.trust);
  soup_session_set_tls_database(session_.get(), database.get());
}

// Redirects are followed here rather than by libsoup, which would follow one
// from https to plain http.
Expected<ReleaseClient::Sent> ReleaseClient::send(std::string url, const char* accept,
                                                  const char* what) {
  // Each pass sends one request. At most kMaxRedirects redirects are followed, and an eleventh
  // redirect answer fails.
  for (int redirects = 0;; ++redirects) {
    auto message = RefPtr<SoupMessage>::adopt(soup_message_new(SOUP_METHOD_GET, url.c_str()));
    if (!message) return Unexpected{std::string(what) + " is not a URL: " + url};
    // Turned off so that every Location passes through redirect_target instead of being followed
    // by libsoup.
    soup_message_set_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    if (accept) {
      soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept",
                                   accept);
    }
    // The send uses the floor's cancellable, and the floor's refusal is checked before the missing
    // stream, so its reason is reported ahead of the send error.
    const net::TlsVersionFloor floor(message.get(), cancellable_);
    ErrorSlot error;
    auto stream = RefPtr<GInputStream>::adopt(
        soup_session_send(session_.get(), message.get(), floor.cancellable(), error.out()));
    if (floor.refusal()) return Unexpected{"no answer from " + url + ": " + *floor.refusal()};
    if (!stream) return Unexpected{"no answer from " + url + ": " + error.message()};

    const unsigned status = soup_message_get_status(message.get());
    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
    // A redirect status without a Location header is returned as the answer, like any other
    // status; callers judge the status.
    if (!net::is_redirect(status) || !location) return Sent{std::move(message), std::move(stream)};
    if (redirects == kMaxRedirects) return Unexpected{"too many redirects from " + url};
    auto next = net::redirect_target(url, location);
    if (!next) return Unexpected{"no answer from " + url + ": " + next.error()};
    url = std::move(next).value();
  }
}

Expected<ReleaseClient::Answer> ReleaseClient::fetch_manifest(const std::string& url) {
  auto sent = send(url, "application/json", "the update endpoint");
  if (!sent) return Unexpected{sent.error()};
  SoupMessage* message = sent->message.get();
  const auto too_large = [&] {
    return "the update manifest at " + url + " is larger than " + mib(kMaxManifestSize);
  };
  // A stated length over the limit fails before any read. A missing length counts as 0 here, and
  // the loop below still enforces the limit.
  if (stated_length(message).value_or(0) > kMaxManifestSize) return Unexpected{too_large()};

  std::string body;
  std::vector<char> buffer(kChunkSize);
  for (;;) {
    ErrorSlot error;
    const gssize count = g_input_stream_read(sent->stream.get(), buffer.data(), buffer.size(),
                                             cancellable_, error.out());
    // A negative count is a read error, cancellation included; a count of 0 is the end of the
    // body.
    if (count < 0) return Unexpected{"no answer from " + url + ": " + error.message()};
    if (count == 0) break;
    // Checked before appending, so body never grows past kMaxManifestSize.
    if (body.size() + static_cast<std::size_t>(count) > kMaxManifestSize) {
      return Unexpected{too_large()};
    }
    body.append(buffer.data(), static_cast<std::size_t>(count));
  }
  // The status is returned along with the body; the caller decides what a non-success answer
  // means.
  return Answer{soup_message_get_status(message), std::move(body)};
}

std::optional<std::string> ReleaseClient::download(
    const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& on_start,
    const ChunkSink& on_chunk) {
  auto sent = send(url, nullptr, "the update package address");
  if (!sent) return sent.error();
  SoupMessage* message = sent->message.get();
  // Unlike the manifest, a package answer must have a 2xx status.
  if (!SOUP_STATUS_IS_SUCCESSFUL(soup_message_get_status(message))) {
    return "the release host answered " + url + " with status " + status_text(message);
  }
  const auto too_large = [&] {
    return "the update package at " + url + " is larger than " + mib(kMaxPackageSize);
  };
  const std::optional<std::uint64_t> length = stated_length(message);
  if (length.value_or(0) > kMaxPackageSize) return too_large();
  // on_start learns the stated length, or nothing, before the first chunk arrives.
  on_start(length);

  std::vector<std::uint8_t> buffer(kChunkSize);
  std::uint64_t received = 0;
  for (;;) {
    gsize count = 0;
    ErrorSlot error;
    if (!g_input_stream_read_all(sent->stream.get(), buffer.data(), buffer.size(), &count,
                                 cancellable_, error.out())) {
      return "the download of " + url + " broke off: " + error.message();
    }
    if (count == 0) break;
    received += count;
    // Checked after adding, so a chunk that crosses the limit is refused before the sink sees it.
    if (received > kMaxPackageSize) return too_large();
    // A reason returned by the sink stops the download and is passed back unchanged.
    if (auto stop = on_chunk(std::span(buffer.data(), count))) return stop;
    if (count < buffer.size()) break;  // read_all returns less only at the end
  }
  // With a stated length, any other byte count fails even though the stream ended without error,
  // for example 1,000 of 4,096 bytes.
  if (length && received != *length) {
    return "the download of " + url + " ended after " + std::to_string(received) + " of " +
           std::to_string(*length) + " bytes";
  }
  return std::nullopt;
}

}  // namespace shell::update
