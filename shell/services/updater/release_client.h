// HTTPS requests to the release host: the update manifest and the package.
// Blocking: it runs on a worker thread, never on the GUI thread. Redirects
// are followed, but never from https to plain http, and a connection that
// speaks a TLS older than 1.2 is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "shell/core/expected.h"
#include "shell/core/handle.h"
#include "shell/net/proxy_settings.h"
#include "shell/net/trust_store.h"

typedef struct _GCancellable GCancellable;

typedef struct _SoupSession SoupSession;
typedef struct _SoupMessage SoupMessage;
typedef struct _GInputStream GInputStream;

namespace shell::update {

// The most of a manifest that is read. A real one names a version, a date, a
// package and its signature for a few platforms, and release notes: some KiB.
// Sixteen times a long release history still fits, and a host that streams
// without end costs a few MiB before the check fails.
inline constexpr std::size_t kMaxManifestSize = 4 << 20;
// The most of a package that is downloaded: many times the program's
// executable, and more than an AppImage that carries WebKitGTK and the rest of
// its libraries, while the file staged beside the executable stays far from
// filling the disk it is on.
inline constexpr std::uint64_t kMaxPackageSize = std::uint64_t{512} << 20;

// How the updater reaches the release host.
struct Connection {
  net::ProxySettings proxies;
  net::TrustStore trust;
  std::string user_agent;
};

class ReleaseClient {
 public:
  ReleaseClient(const Connection& connection, GCancellable* cancellable);
  ReleaseClient(const ReleaseClient&) = delete;
  ReleaseClient& operator=(const ReleaseClient&) = delete;

  struct Answer {
    unsigned status = 0;
    std::string body;
  };
  // A GET with "Accept: application/json"; an answer of any status, or why
  // none came. A body beyond kMaxManifestSize fails, read no further.
  Expected<Answer> fetch_manifest(const std::string& url);

  // A GET of the package. `on_start` gets its size when the server states it;
  // `on_chunk` each received part, and may end the download with a reason.
  // A package beyond kMaxPackageSize fails, as soon as its stated length or
  // the received bytes tell; `on_chunk` never gets a byte beyond the bound.
  using ChunkSink = std::function<std::optional<std::string>(std::span<const std::uint8_t>)>;
  std::optional<std::string> download(
      const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& on_start,
      const ChunkSink& on_chunk);

 private:
  struct Sent {
    RefPtr<SoupMessage> message;
    RefPtr<GInputStream> stream;
  };
  // Sends a GET and follows its redirects; `what` names the address in errors.
  Expected<Sent> send(std::string url, const char* accept, const char* what);

  RefPtr<SoupSession> session_;
  GCancellable* cancellable_;
};

}  // namespace shell::update
