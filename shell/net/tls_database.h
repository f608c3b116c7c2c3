// A GIO certificate database that verifies peers with OpenSSL against a
// TrustStore, so that every TLS connection of the native side trusts the same
// authorities whichever TLS backend GIO has loaded, and asks of every chain the
// strength that browsers ask (`openssl verify -auth_level 2`).
#pragma once

#include <gio/gio.h>

#include "shell/core/handle.h"
#include "shell/net/trust_store.h"

namespace shell::net {

RefPtr<GTlsDatabase> make_tls_database(const TrustStore& trust);

}  // namespace shell::net
