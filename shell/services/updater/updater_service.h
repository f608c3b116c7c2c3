// The updater service: checks the update manifest, downloads the package,
// verifies its signature and installs it over the program's executable.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/core/handle.h"
#include "shell/core/semver.h"
#include "shell/services/service.h"
#include "shell/services/updater/minisign.h"
#include "shell/services/updater/release_client.h"
#include "shell/services/updater/update_manifest.h"
#include "shell/services/updater/updater_settings.h"

typedef struct _GCancellable GCancellable;

namespace shell {

class Channel;

class UpdaterService : public Service {
 public:
  // Only the automation harness sets these, to reach a release host of its
  // own; the product keeps its configured endpoint and key and the system's
  // trust store.
  struct TestOverrides {
    std::optional<std::string> endpoint;
    std::optional<std::string> pubkey;
    std::optional<net::TrustStore> trust;
  };

  // `install_target`: the executable that an update replaces.
  explicit UpdaterService(std::string install_target, TestOverrides overrides = {});
  ~UpdaterService() override;

  std::optional<std::string> initialize(const ServiceContext& context) override;
  // Cancels the running checks and downloads and waits for their threads.
  void shutdown() override;

 private:
  struct Job {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };

  void check(Invocation& call);
  void download_and_install(Invocation& call, std::uint64_t rid, const nlohmann::json& on_event);
  Expected<std::optional<update::Release>> fetch_release() const;
  // Made at the first request, on the thread of its job.
  const update::Connection& connection() const;
  // The update record of a release that the host offers, which becomes the
  // one offer that can be installed.
  nlohmann::json offer(update::Release release);
  // The host offers nothing newer: nothing can be installed.
  void withdraw_offer();
  // Downloads, verifies and installs; nothing, or why it failed.
  std::optional<std::string> install(const update::Release& release, const Channel& channel) const;
  // Runs `work` on a thread of its own.
  template <typename Work>
  void start_job(Work work);

  std::string install_target_;
  TestOverrides overrides_;
  update::UpdaterSettings settings_;
  net::ProxySettings proxies_;  // set by `initialize`
  std::string user_agent_;      // set by `initialize`
  mutable std::once_flag connection_made_;
  mutable std::optional<update::Connection> connection_;
  SemanticVersion current_version_;
  RefPtr<GCancellable> cancellable_;

  // Only what the latest check offered can be installed; an earlier offer
  // names what the host no longer offers, and is let go.
  struct Offer {
    std::uint64_t rid;
    update::Release release;
  };
  std::mutex offer_lock_;
  std::optional<Offer> offer_;
  std::uint64_t next_rid_ = 1;

  // Last: the threads end before anything they use goes.
  std::vector<Job> jobs_;
};

}  // namespace shell
