// Downloads a package the way the updater does: through the updater's HTTPS
// client into a file staged beside TARGET, counting progress per chunk; the
// staged file is dropped at the end. Compared with curl by updater_bench.py.
// Prints the milliseconds of the transfer itself, as curl's time_total gives
// them; with --warm, after one unmeasured download, as in a program that has
// checked for updates before (its TLS library has read its trust store).
//
//     download_package [--warm] URL TRUSTED_CERTIFICATES TARGET
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/services/updater/release_client.h"
#include "shell/services/updater/staged_executable.h"

namespace {

// The milliseconds of one download into a file staged beside `target`, or -1.
double download_once(const shell::update::Connection& connection, const char* url,
                     const char* target) {
  const auto start = std::chrono::steady_clock::now();
  auto staged = shell::update::StagedExecutable::beside(target);
  if (!staged) {
    std::fprintf(stderr, "download_package: %s\n", staged.error().c_str());
    return -1;
  }
  shell::update::ReleaseClient client(connection, nullptr);
  auto failure = client.download(
      url, [](std::optional<std::uint64_t>) {},
      [&](std::span<const std::uint8_t> chunk) { return staged.value().append(chunk); });
  if (failure) {
    std::fprintf(stderr, "download_package: %s\n", failure->c_str());
    return -1;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool warm = argc == 5 && std::strcmp(argv[1], "--warm") == 0;
  if (argc != (warm ? 5 : 4)) {
    std::fprintf(stderr, "usage: download_package [--warm] URL TRUSTED_CERTIFICATES TARGET\n");
    return 1;
  }
  char** args = argv + (warm ? 2 : 1);
  auto trust = shell::net::TrustStore::from_pem_file(args[1]);
  if (!trust) {
    std::fprintf(stderr, "download_package: %s\n", trust.error().c_str());
    return 1;
  }
  const shell::update::Connection connection{{}, *trust, "quenby-connector-bench"};
  if (warm && download_once(connection, args[0], args[2]) < 0) return 1;
  const double ms = download_once(connection, args[0], args[2]);
  if (ms < 0) return 1;
  std::printf("%.3f\n", ms);
  return 0;
}
