// The end-to-end harness: the product, except that WebKitWebDriver may drive
// its web view and that the tests may name their own release host and the
// authority that certifies it. Never shipped.
#include <cstdio>
#include <cstdlib>

#include "lib/run.h"

int main() {
  lib::StartupOptions options;
  options.allow_automation = true;
  // Read by this harness only; the product always uses its built-in release
  // host and the system's trust store.
  const char* host = std::getenv("QUENBY_HARNESS_RELEASE_HOST");
  const char* trust_file = std::getenv("QUENBY_HARNESS_TRUST_FILE");
  if (host && *host) {
    auto source = commands::plugin::PluginSource::built_in();
    source.release_host = host;
    if (trust_file && *trust_file) {
      auto trust = shell::net::TrustStore::from_pem_file(trust_file);
      if (!trust) {
        std::fprintf(stderr, "harness: %s\n", trust.error().c_str());
        return 2;
      }
      source.trust = *trust;
    }
    options.plugin_source = std::move(source);
  }
  lib::run_with(std::move(options));
}
