// The native end of the command bridge for the program's own commands.
#pragma once

#include <memory>

#include "shell/ipc/command_table.h"
#include "shell/ipc/invocation.h"
#include "src/commands/install_plugin/install_plugin.h"
#include "src/commands/install_plugin/install_settings.h"

namespace commands::plugin {
class InstallQueue;
}

namespace lib {

class CommandDispatcher {
 public:
  // install_plugin reads its settings through `settings`. The file commands
  // and the install hold the paths they reach to `admits`.
  CommandDispatcher(commands::plugin::PluginSource plugin_source,
                    commands::plugin::SettingsSource settings, commands::ScopeCheck admits = {});

  // Answers the call and returns true when its name is one of the program's
  // commands; returns false, leaving the call unanswered, for any other name.
  // install_plugin is answered later, on the GUI thread, once it has run;
  // read_file and write_file made meanwhile are answered after it, in order.
  bool operator()(shell::Invocation& call) const;

  // The program's orderly end, once the loop has stopped: waits for a
  // write-back of the show file under way (kWriteBackWaitAtEnd at most), and
  // keeps any later one from starting. Gives whether the show file is at rest.
  bool end() const;

 private:
  std::shared_ptr<commands::plugin::InstallQueue> installs_;
  // Each command holds the queue, so that a copy of the dispatcher shares it.
  shell::CommandTable commands_;
};

// A dispatcher of its own with the built-in release host and the system's trust
// store, and without a settings store.
bool dispatch_command(shell::Invocation& call);

}  // namespace lib
