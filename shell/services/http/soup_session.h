// How the native side's requests reach the network: the proxies and the
// trusted certificates that the environment names, for the page's fetches and
// the updater alike.
#pragma once

#include <optional>
#include <string>

#include "shell/core/handle.h"
#include "shell/services/http/proxy_settings.h"

typedef struct _SoupSession SoupSession;

namespace shell::http {

struct ClientSettings {
  ProxySettings proxies;
  std::optional<std::string> trust_file;  // certificates trusted instead of the system's

  // ALL_PROXY, HTTP_PROXY, HTTPS_PROXY, NO_PROXY and SSL_CERT_FILE.
  static ClientSettings from_environment();
};

struct Session {
  RefPtr<SoupSession> session;
  // Why the trust file is not used, when it cannot be read; the session then
  // trusts the system's certificates.
  std::optional<std::string> trust_error;
};

// A new session for one thread's requests, as the settings say.
Session new_session(const ClientSettings& settings);

}  // namespace shell::http
