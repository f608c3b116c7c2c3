// The commands that touch the show file, in the order that the page made them.
// install_plugin calls run one at a time on a worker thread, so that the window
// stays responsive for the minute an install may take; read_file and
// write_file run at once on the GUI thread, unless an install is under way or
// waiting: then they wait their turn behind it, as if each call ran alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "src/commands/command_result.h"
#include "src/commands/file_commands.h"
#include "src/commands/install_plugin/install_plugin.h"

namespace commands::plugin {

// How long the program's orderly end waits for a write-back under way.
inline constexpr std::chrono::seconds kWriteBackWaitAtEnd{10};

// Lets the installs' write-backs through until the program ends. Any thread.
class WriteBackGate {
 public:
  // What `write` gives, or a refusal, without writing, once the program ends.
  CommandResult pass(const std::function<CommandResult()>& write);
  // From now on no write-back starts; one under way is waited for, at most
  // `bound`. Gives whether none is left under way.
  bool close(std::chrono::milliseconds bound);

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool closed_ = false;
  bool writing_ = false;
};

// Runs one install on the worker thread; `write_back` writes the show file.
using Installer =
    std::function<CommandResult(const InstallSettings& settings, const WriteBack& write_back)>;

class InstallQueue : public std::enable_shared_from_this<InstallQueue> {
 public:
  using Answer = std::function<void(CommandResult)>;
  using FileCommand = std::function<CommandResult()>;

  // install_plugin with the plugin from `source`. The show file is read and
  // written, by the install and by read_file and write_file, held to `admits`.
  static std::shared_ptr<InstallQueue> create(PluginSource source, ScopeCheck admits = {});
  static std::shared_ptr<InstallQueue> create(Installer installer, ScopeCheck admits = {});

  // GUI thread only, where the answers come too. An install's settings are
  // read when its turn comes.
  void add_install(SettingsSource settings, Answer answer);
  void add_file_command(FileCommand command, Answer answer);

  // The program's orderly end, after the loop has stopped: an install that has
  // not begun to write the show file never writes it; one that is writing it is
  // waited for, at most `bound`. Gives whether the show file is at rest.
  bool end(std::chrono::milliseconds bound);

 private:
  InstallQueue(Installer installer, ScopeCheck admits)
      : installer_(std::move(installer)), admits_(std::move(admits)) {}
  void run_waiting();
  void start_install(SettingsSource& settings, Answer& answer);
  void finish_install(CommandResult result);

  struct Waiting {
    std::variant<SettingsSource, FileCommand> work;
    Answer answer;
  };
  const Installer installer_;
  const ScopeCheck admits_;
  WriteBackGate write_backs_;
  std::deque<Waiting> waiting_;
  std::optional<Answer> running_;  // the answer of the install under way
};

}  // namespace commands::plugin
