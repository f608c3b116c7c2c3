// Routes each call of the page: "plugin:" names to their service after the
// access check, the channel-data command to the channel store, every other
// name to the application's command handler.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/ipc/channels.h"
#include "shell/ipc/command_target.h"
#include "shell/ipc/invocation.h"

namespace shell {

// The application's own commands; returns false for a name it does not know,
// leaving the call unanswered.
using CommandHandler = std::function<bool(Invocation&)>;

// Decides whether a "plugin:" call may reach its service: nothing when it may
// (the admitting grants attached to the call), or the text that refuses it.
using AccessCheck = std::function<std::optional<std::string>(Invocation&)>;

class CommandRouter {
 public:
  explicit CommandRouter(std::shared_ptr<ChannelStore> channels) : channels_(std::move(channels)) {}

  void add_target(CommandTarget& target);
  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
  void set_access_check(AccessCheck check) { access_check_ = std::move(check); }

  void route(Invocation call);

 private:
  void route_plugin_call(Invocation call);
  void answer_channel_data(Invocation call);

  std::shared_ptr<ChannelStore> channels_;
  std::map<std::string, CommandTarget*, std::less<>> targets_;
  CommandHandler command_handler_;
  AccessCheck access_check_;
};

}  // namespace shell
