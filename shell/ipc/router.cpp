/*
 * Dispatches each page call by its name. A "plugin:" call passes the access check, then goes to
 * the channel store or to the service named before "|". Any other name goes to the application
 * handler, and an unknown name is rejected.
 */
#include "shell/ipc/router.h"

#include "shell/ipc/transport.h"

namespace shell {
namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

void CommandRouter::add_target(CommandTarget& target) {
  targets_[target.name()] = &target;
}

void CommandRouter::route(Invocation call) {
  if (call.command.starts_with(kPluginPrefix)) return route_plugin_call(std::move(call));
  if (command_handler_ && command_handler_(call)) return;
  call.responder.reject("Command " + call.command + " not found");
}

void CommandRouter::route_plugin_call(Invocation call) {
  // The access check sits before every service, the channel store included.
  if (access_check_) {
    // A refusal answers the call, and it applies to the channel-data command too.
    if (auto refusal = access_check_(call)) return call.responder.reject(std::move(*refusal));
  }
  if (call.command == kChannelDataCommand) return answer_channel_data(std::move(call));

  // For "plugin:fs|read" the target is "fs" and the command "read"; a name without "|" is rejected
  // below.
  const std::string_view rest = std::string_view(call.command).substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  const auto target = targets_.find(rest.substr(0, bar));
  if (bar == std::string_view::npos || target == targets_.end()) {
    return call.responder.reject("Command " + call.command + " not found");
  }
  const std::string command(rest.substr(bar + 1));
  target->second->handle(command, std::move(call));
}

void CommandRouter::answer_channel_data(Invocation call) {
  const auto* args = std::get_if<nlohmann::json>(&call.payload);
  // These checks run before the unsigned read, so {"channel": -1} or a string is rejected instead
  // of converted.
  const bool valid = args && args->is_object() && args->contains("channel") &&
                     (*args)["channel"].is_number_integer() && (*args)["channel"] >= 0;
  if (!valid) {
    return call.responder.reject("invalid args `channel` for command " + call.command);
  }
  // The page's own label limits the read to channels of the current document it shows.
  call.responder.resolve(
      channels_->take(call.webview_label, (*args)["channel"].get<std::uint64_t>()));
}

}  // namespace shell
