// The end-to-end harness: the product, except that WebKitWebDriver may drive
// its web view and that the tests may name their own release host, the
// authority that certifies it and the key that signs their updates. Never
// shipped.
//
// It says which build it is when it starts, so that a test that installs a
// build with another stamp sees that build come up after the restart.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "src/lib/run.h"

#ifndef QUENBY_HARNESS_STAMP
#define QUENBY_HARNESS_STAMP "current"
#endif

namespace {

// Where the updater looks when a test brings no release host of its own: a
// closed port on loopback, so that no test run asks the built-in host.
constexpr const char* kNoReleaseHost = "https://127.0.0.1:9/latest.json";

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

int main() {
  std::printf("harness build %s started as process %d\n", QUENBY_HARNESS_STAMP,
              static_cast<int>(getpid()));
  std::fflush(stdout);

  lib::StartupOptions options;
  options.allow_automation = true;
  // Read by this harness only; the product always uses its built-in release
  // host, its built-in key and the system's trust store.
  std::optional<shell::net::TrustStore> trust;
  if (auto trust_file = environment("QUENBY_HARNESS_TRUST_FILE")) {
    auto store = shell::net::TrustStore::from_pem_file(*trust_file);
    if (!store) {
      std::fprintf(stderr, "harness: %s\n", store.error().c_str());
      return 2;
    }
    trust = *store;
  }
  if (auto host = environment("QUENBY_HARNESS_RELEASE_HOST")) {
    auto source = commands::plugin::PluginSource::built_in();
    source.release_host = *host;
    if (trust) source.trust = *trust;
    options.plugin_source = std::move(source);
  }
  options.updater_overrides = {
      environment("QUENBY_HARNESS_UPDATE_ENDPOINT").value_or(kNoReleaseHost),
      environment("QUENBY_HARNESS_UPDATE_PUBKEY"), trust};
  lib::run_with(std::move(options));
}
