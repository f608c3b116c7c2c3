// The file service's watch and unwatch: watches of admitted paths whose
// events stream to the page on a channel.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "shell/ipc/channels.h"
#include "shell/services/fs/fs_service.h"
#include "shell/services/granted_paths.h"
#include "shell/services/service_context.h"

namespace shell {

using nlohmann::json;

// Registers watch and unwatch on the file service. Both use the service's own watcher, so a watch
// id is only known to this service.
void FsService::add_watch_commands() {
  add_command(
      "watch", params<std::vector<ipc::Path>, PathOptions, json>("paths", "options", "onEvent"),
      [this](Invocation& call, std::vector<ipc::Path> paths, PathOptions options,
             json on_event) -> Expected<json> {
        // recursive is required here even though the options type allows it to be absent. Leaving
        // it out is an argument error that names the field.
        if (!options.recursive) {
          return Unexpected{
              ipc::argument_error(call.command, "options", "missing field `recursive`")};
        }
        // The channel is opened before any path is checked.
        auto channel = call.context->open_channel(on_event, call);
        if (!channel) {
          return Unexpected{ipc::argument_error(call.command, "onEvent", "expected a channel")};
        }
        fs::WatchSpec spec;
        for (const auto& path : paths) {
          // Each path is admitted against the call's granted paths and the chosen base folder. The
          // first refusal returns its error and nothing is watched.
          auto admitted =
              paths_->admitted_path(granted_paths(call), path.value, base_path(options));
          if (!admitted) return Unexpected{admitted.error()};
          spec.paths.push_back(std::move(admitted).value());
        }
        spec.recursive = *options.recursive;
        // A zero or absent delayMs means no delay.
        if (options.delay_ms.value_or(0) > 0) {
          spec.delay = std::chrono::milliseconds(*options.delay_ms);
        }
        // What comes up below a watched folder is held to the same scope.
        spec.admits = paths_->found_path_check(granted_paths(call));
        // A false return from send ends the watch.
        spec.deliver = [channel = std::move(*channel)](fs::WatchEvent event) {
          return channel.send(std::move(event));
        };
        auto id = watcher_.watch(std::move(spec));
        if (!id) return Unexpected{id.error()};
        return json(*id);
      });
  add_command("unwatch", params<std::uint64_t>("rid"),
              [this](Invocation&, std::uint64_t rid) -> Expected<json> {
                // An unknown or already ended id gives an error. Success returns JSON null.
                if (!watcher_.unwatch(rid)) {
                  return Unexpected{"watch not found: " + std::to_string(rid)};
                }
                return json(nullptr);
              });
}

}  // namespace shell
