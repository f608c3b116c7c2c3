#include "src/lib/dispatch_command.h"

#include <memory>
#include <string>

#include "src/commands/file_commands.h"
#include "src/commands/install_plugin/install_queue.h"
#include "src/commands/install_plugin/store_settings.h"

namespace lib {
namespace {

using commands::plugin::InstallQueue;

// The answer of a call whose command may wait its turn.
InstallQueue::Answer later_answer(shell::Invocation& call) {
  auto responder = std::make_shared<shell::Responder>(std::move(call.responder));
  return
      [responder](commands::CommandResult result) { shell::answer(*responder, std::move(result)); };
}

}  // namespace

CommandDispatcher::CommandDispatcher(commands::plugin::PluginSource plugin_source,
                                     commands::plugin::SettingsSource settings,
                                     commands::ScopeCheck admits)
    : installs_(InstallQueue::create(std::move(plugin_source), admits)) {
  using shell::params;
  using shell::ipc::Path;
  // The arguments are decoded at once; the file is read or written in its turn.
  commands_.add("read_file", params<Path>("path"),
                [queue = installs_, admits](shell::Invocation& call, Path path) {
                  queue->add_file_command([path = std::move(path.value),
                                           admits] { return commands::read_file(path, admits); },
                                          later_answer(call));
                });
  commands_.add(
      "write_file", params<Path, std::string>("path", "content"),
      [queue = installs_, admits](shell::Invocation& call, Path path, std::string content) {
        queue->add_file_command([path = std::move(path.value), content = std::move(content),
                                 admits] { return commands::write_file(path, content, admits); },
                                later_answer(call));
      });
  // Nothing is read from the arguments: the settings come from `settings`.
  // The answer comes once the install has run, after earlier ones.
  commands_.add("install_plugin",
                [queue = installs_, settings = std::move(settings)](shell::Invocation& call) {
                  queue->add_install(settings, later_answer(call));
                });
}

bool CommandDispatcher::operator()(shell::Invocation& call) const {
  return commands_.run(call.command, call);
}

bool CommandDispatcher::end() const {
  return installs_->end(commands::plugin::kWriteBackWaitAtEnd);
}

bool dispatch_command(shell::Invocation& call) {
  static const CommandDispatcher product(commands::plugin::PluginSource::built_in(),
                                         commands::plugin::settings_from_store(nullptr));
  return product(call);
}

}  // namespace lib
