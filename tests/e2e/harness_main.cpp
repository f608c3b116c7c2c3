// The end-to-end harness: the product, except that WebKitWebDriver may drive
// its web view and the updater may be pointed at a release host of the
// tests' own. Never shipped.
//
// It says which build it is when it starts, so that a test that installs a
// build with another stamp sees that build come up after the restart.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "lib/run.h"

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
  options.updater_overrides = {
      environment("QUENBY_HARNESS_UPDATE_ENDPOINT").value_or(kNoReleaseHost),
      environment("QUENBY_HARNESS_UPDATE_PUBKEY")};
  lib::run_with(std::move(options));
}
