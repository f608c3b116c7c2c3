/*
 * Serves the watch and unwatch commands on one FileWatcher. watch opens the page's event channel,
 * admits each requested path against the call's scope, and builds a WatchSpec that holds found
 * paths to that same scope and sends events down the channel. It returns the new watch id as JSON.
 * unwatch ends a watch by that id.
 */
#include "shell/services/fs/watch/watch_commands.h"

#include <memory>

#include "shell/ipc/channels.h"
#include "shell/services/service_context.h"

namespace shell::fs {

Expected<nlohmann::json> WatchCommands::watch(Invocation& call,
                                              const scope::fs::FileSystemScope& scope,
                                              const std::vector<ipc::Path>& paths,
                                              const WatchOptions& options,
                                              const nlohmann::json& on_event) {
  auto channel = call.context->open_channel(on_event, call);
  if (!channel) {
    return Unexpected{ipc::argument_error(call.command, "onEvent", "expected a channel")};
  }
  // Paths that come up below a watched folder are held to the same scope.
  auto call_scope = std::make_shared<const scope::fs::PathScope>(call_path_scope(call, scope));
  WatchSpec spec;
  for (const auto& path : paths) {
    // The first path that is not admitted returns its error, and nothing is watched.
    auto admitted = admitted_path(call, scope, *call_scope, path.value, options.base_dir);
    if (!admitted) return Unexpected{admitted.error()};
    spec.paths.push_back(std::move(admitted).value());
  }
  spec.recursive = options.recursive;
  // An absent or zero delayMs leaves no delay, so each event is sent at once.
  if (options.delay_ms.value_or(0) > 0) spec.delay = std::chrono::milliseconds(*options.delay_ms);
  // call_scope is shared, so the check keeps it alive for as long as the watch lives.
  spec.admits = [&scope, call_scope](const std::string& path) {
    return scope.check(path, "", *call_scope).allowed;
  };
  // channel.send's result becomes deliver's answer, so a failed send ends the watch.
  spec.deliver = [channel = std::move(*channel)](WatchEvent event) {
    return channel.send(std::move(event));
  };
  auto id = watcher_.watch(std::move(spec));
  if (!id) return Unexpected{id.error()};
  return nlohmann::json(*id);
}

Expected<nlohmann::json> WatchCommands::unwatch(std::uint64_t rid) {
  // An id that is not found, or one already ended, is reported as an error.
  if (!watcher_.unwatch(rid)) return Unexpected{"watch not found: " + std::to_string(rid)};
  return nlohmann::json(nullptr);
}

}  // namespace shell::fs

namespace shell::ipc {

fs::WatchOptions Decode<fs::WatchOptions>::from(const nlohmann::json& value) {
  // Reads baseDir, recursive and delayMs in the order of WatchOptions' members.
  return {field<std::optional<fs::BaseDirectory>>(value, "baseDir"),
          field<bool>(value, "recursive"), field<std::optional<std::uint32_t>>(value, "delayMs")};
}

}  // namespace shell::ipc
