/*
 * Serves the page's two updater commands, each on a job thread of its own. `check` fetches the
 * manifest and records a newer release as the single current offer under a numeric rid.
 * `download_and_install` takes that rid, streams the package into a staged file while sending
 * progress messages on a channel, verifies its minisign signature and renames the file over the
 * executable. initialize supplies the version, settings, proxies and user agent that the jobs
 * read. The offer is shared under offer_lock_, and one GCancellable lets shutdown stop every
 * request.
 */
#include "shell/services/updater/updater_service.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "shell/ipc/channels.h"
#include "shell/services/updater/release_client.h"
#include "shell/services/updater/staged_executable.h"
#include "shell/services/updater/updater_settings.h"

namespace shell {
namespace {

using nlohmann::json;

// This status means the host offers no update; fetch_release reports it as no release rather than
// as a failure.
constexpr unsigned kNoContent = 204;

json progress_event(const char* name, json data) {
  json event = {{"event", name}};
  // A null payload leaves out `data`, as for the Finished event.
  if (!data.is_null()) event["data"] = std::move(data);
  return event;
}

}  // namespace

UpdaterService::UpdaterService(std::string install_target, TestOverrides overrides)
    : Service("updater"),
      install_target_(std::move(install_target)),
      overrides_(std::move(overrides)),
      cancellable_(RefPtr<GCancellable>::adopt(g_cancellable_new())) {
  add_command("check", [this](Invocation& call) { check(call); });
  add_command("download_and_install", params<std::uint64_t, json>("rid", "onEvent"),
              [this](Invocation& call, std::uint64_t rid, json on_event) {
                download_and_install(call, rid, on_event);
              });
}

UpdaterService::~UpdaterService() {
  shutdown();
}

std::optional<std::string> UpdaterService::initialize(const ServiceContext& context) {
  auto version = SemanticVersion::parse(context.configuration->version);
  if (!version) return "the running version is not a semantic version";
  current_version_ = *version;

  auto settings = update::read_updater_settings(context.configuration->plugin_settings("updater"),
                                                overrides_.endpoint, overrides_.pubkey);
  if (!settings) return settings.error();
  settings_ = std::move(settings).value();
  proxies_ = net::ProxySettings::from_environment(
      [](const char* name) -> const char* { return std::getenv(name); });
  user_agent_ = context.configuration->product_name + "/" + current_version_.to_string();
  return std::nullopt;
}

// Reading the system's certificate authorities takes longer than the rest of
// the start together, so it waits for the first request, on that job's thread.
const update::Connection& UpdaterService::connection() const {
  // call_once lets two jobs that start together build the Connection only once; the other waits
  // until it exists.
  std::call_once(connection_made_, [this] {
    connection_.emplace(update::Connection{
        proxies_, overrides_.trust ? *overrides_.trust : net::TrustStore::system(), user_agent_});
  });
  return *connection_;
}

void UpdaterService::shutdown() {
  // Cancelling first makes blocking requests return, so the joins in clear do not wait for a
  // download to end.
  g_cancellable_cancel(cancellable_.get());
  jobs_.clear();  // joins them
}

template <typename Work>
void UpdaterService::start_job(Work work) {
  // Finished threads are dropped here; destroying their jthreads joins them, which returns at once
  // since their work is over.
  std::erase_if(jobs_, [](const Job& job) { return job.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  jobs_.push_back(Job{done, std::jthread([done, work = std::move(work)]() mutable {
                        work();
                        done->store(true);
                      })});
}

void UpdaterService::check(Invocation& call) {
  start_job([this, responder = std::move(call.responder)]() mutable {
    auto release = fetch_release();
    if (!release) {
      // The page tells no one of a failed check; the operator finds it here.
      std::fprintf(stderr, "the update check failed: %s\n", release.error().c_str());
      return responder.reject(release.error());
    }
    // A host that offers nothing newer withdraws any earlier offer, so a stale rid can no longer
    // be installed.
    if (!release.value()) {
      withdraw_offer();
      return responder.resolve(nullptr);
    }
    responder.resolve(offer(std::move(*release.value())));
  });
}

Expected<std::optional<update::Release>> UpdaterService::fetch_release() const {
  std::string failure;
  // Each endpoint in turn, until one answers with a manifest.
  for (const auto& endpoint : settings_.endpoints) {
    const std::string url = update::endpoint_url(endpoint, current_version_);
    update::ReleaseClient client(connection(), cancellable_.get());
    auto answer = client.fetch_manifest(url);
    if (!answer) {
      failure = answer.error();
      continue;
    }
    // A 204, or a version not newer than the running one, ends the search with nothing to offer. A
    // transport error, another status or an invalid manifest moves on to the next endpoint, and
    // only the last such failure is reported when every endpoint fails.
    if (answer->status == kNoContent) return std::optional<update::Release>();
    if (answer->status < 200 || answer->status > 299) {
      failure =
          "the update endpoint " + url + " answered with status " + std::to_string(answer->status);
      continue;
    }
    auto release = update::parse_manifest(answer->body);
    if (!release) {
      failure = "the update manifest from " + url + " is not valid: " + release.error();
      continue;
    }
    // E.g. running 1.2.0, a manifest of 1.2.0 or 1.1.9 gives no release; 1.3.0 gives one.
    if (release->version <= current_version_) return std::optional<update::Release>();
    return std::optional<update::Release>(std::move(release).value());
  }
  return Unexpected{failure};
}

json UpdaterService::offer(update::Release release) {
  json record = {{"currentVersion", current_version_.to_string()},
                 {"version", release.version.to_string()},
                 {"rawJson", release.raw}};
  if (release.pub_date) record["date"] = *release.pub_date;
  if (release.notes) record["body"] = *release.notes;
  std::lock_guard guard(offer_lock_);
  // The same release keeps its handle, so that two installs that each checked
  // first (the page's offers of both timed checks) both find it.
  if (!offer_ || offer_->release.raw != release.raw) {
    // A manifest that differs in any member gets a new rid: after rid 1 and then a changed
    // manifest, a request for rid 1 is refused as not found.
    offer_ = Offer{next_rid_++, std::move(release)};
  }
  record["rid"] = offer_->rid;
  return record;
}

void UpdaterService::withdraw_offer() {
  std::lock_guard guard(offer_lock_);
  offer_.reset();
}

void UpdaterService::download_and_install(Invocation& call, std::uint64_t rid,
                                          const json& on_event) {
  auto channel = call.context->open_channel(on_event, call);
  if (!channel) {
    return call.responder.reject(ipc::argument_error(
        call.command, "onEvent", ipc::describe_mismatch(on_event, "a channel")));
  }
  std::optional<update::Release> release;
  {
    std::lock_guard guard(offer_lock_);
    // The release is copied under the lock, so the job runs without holding it and a later offer
    // cannot change what it installs.
    if (offer_ && offer_->rid == rid) release = offer_->release;
  }
  if (!release) return call.responder.reject("update not found: " + std::to_string(rid));

  // Shared, since the job lambda and the delivery callback each hold a copy.
  auto responder = std::make_shared<Responder>(std::move(call.responder));
  start_job([this, release = std::move(*release), channel = *channel, responder]() {
    auto failure = install(release, channel);
    if (failure) std::fprintf(stderr, "the update was not installed: %s\n", failure->c_str());
    // The answer follows the progress messages, so the page sees "Finished" first.
    channel.after_delivery([responder, failure] {
      if (failure) return responder->reject(*failure);
      responder->resolve(nullptr);
    });
  });
}

std::optional<std::string> UpdaterService::install(const update::Release& release,
                                                   const Channel& channel) const {
  // The signature is decoded before any file is made, so an unreadable one leaves nothing on disk.
  auto signature = minisign::decode_signature(release.signature);
  if (!signature) return "the update's signature cannot be read: " + signature.error();
  auto staged = update::StagedExecutable::beside(install_target_);
  if (!staged) return staged.error();

  update::ReleaseClient client(connection(), cancellable_.get());
  auto failure = client.download(
      release.url,
      [&](std::optional<std::uint64_t> length) {
        channel.send(
            progress_event("Started", length ? json{{"contentLength", *length}} : json::object()));
      },
      [&](std::span<const std::uint8_t> chunk) {
        auto error = staged.value().append(chunk);
        // Progress is sent only for a chunk that was written; a write error is returned to the
        // client, which ends the download with that reason.
        if (!error) channel.send(progress_event("Progress", {{"chunkLength", chunk.size()}}));
        return error;
      });
  if (failure) return failure;
  // Finished marks only the end of the download: the signature check and the rename follow, and
  // may still fail.
  channel.send(progress_event("Finished", nullptr));

  {
    // What is checked is what was written: the bytes read back from the file.
    auto contents = staged.value().contents();
    if (!contents) return contents.error();
    // The mapping ends with this block, before the file is renamed over the target.
    if (auto refused = minisign::verify(settings_.key, *signature, contents.value().bytes())) {
      return "the update package was refused: " + *refused;
    }
  }
  return staged.value().install();
}

}  // namespace shell
