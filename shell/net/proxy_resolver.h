// GIO's proxy resolver for a ProxyEnvironment.
#pragma once

#include <gio/gio.h>

#include "shell/core/handle.h"
#include "shell/net/proxy_environment.h"

namespace shell::net {

// Only the environment counts: the desktop's own proxy settings are not read.
RefPtr<GProxyResolver> make_proxy_resolver(const ProxyEnvironment& proxies);

}  // namespace shell::net
