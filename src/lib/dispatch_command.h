// The native end of the command bridge for the program's own commands.
#pragma once

#include <memory>

#include "commands/install_plugin/install_plugin.h"
#include "shell/ipc/invocation.h"

namespace commands::plugin {
class InstallQueue;
}

namespace lib {

class CommandDispatcher {
 public:
  explicit CommandDispatcher(commands::plugin::PluginSource plugin_source);

  // Answers the call and returns true when its name is one of the program's
  // commands; returns false, leaving the call unanswered, for any other name.
  // install_plugin is answered later, on the GUI thread, once it has run.
  bool operator()(shell::Invocation& call) const;

 private:
  std::shared_ptr<commands::plugin::InstallQueue> installs_;
};

// The product's dispatcher: the built-in release host and the system's trust store.
bool dispatch_command(shell::Invocation& call);

}  // namespace lib
