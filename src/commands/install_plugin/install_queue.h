// install_plugin calls, run one at a time on a worker thread so that the
// window stays responsive for the minute an install may take.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "commands/command_result.h"
#include "commands/install_plugin/install_plugin.h"

namespace commands::plugin {

class InstallQueue : public std::enable_shared_from_this<InstallQueue> {
 public:
  using Answer = std::function<void(CommandResult)>;

  static std::shared_ptr<InstallQueue> create(PluginSource source);

  // GUI thread only. The settings are read and the call is answered on the
  // GUI thread; a call waits until every earlier one has been answered.
  void add(SettingsSource settings, Answer answer);

 private:
  explicit InstallQueue(PluginSource source) : source_(std::move(source)) {}
  void start_next();
  void finish(CommandResult result);

  struct Waiting {
    SettingsSource settings;
    Answer answer;
  };
  const PluginSource source_;
  std::deque<Waiting> waiting_;
  std::optional<Answer> running_;  // the answer of the install under way
};

}  // namespace commands::plugin
