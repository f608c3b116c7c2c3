// GIO's proxy resolver for the proxies that the environment names.
#pragma once

#include <gio/gio.h>

#include "shell/core/handle.h"
#include "shell/net/proxy_settings.h"

namespace shell::net {

// Only the environment counts: without proxies there the resolver answers
// "direct://", whatever the desktop's own proxy settings say.
RefPtr<GProxyResolver> make_proxy_resolver(const ProxySettings& proxies);

}  // namespace shell::net
