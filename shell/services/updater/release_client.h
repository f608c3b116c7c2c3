// HTTPS requests to the release host: the update manifest and the package.
// Blocking: it runs on a worker thread, never on the GUI thread.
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

namespace shell::update {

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
  // none came.
  Expected<Answer> fetch_manifest(const std::string& url);

  // A GET of the package. `on_start` gets its size when the server states it;
  // `on_chunk` each received part, and may end the download with a reason.
  using ChunkSink = std::function<std::optional<std::string>(std::span<const std::uint8_t>)>;
  std::optional<std::string> download(
      const std::string& url, const std::function<void(std::optional<std::uint64_t>)>& on_start,
      const ChunkSink& on_chunk);

 private:
  RefPtr<SoupSession> session_;
  GCancellable* cancellable_;
};

}  // namespace shell::update
