#include "lib/dispatch_command.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "commands/file_commands.h"
#include "commands/install_plugin/install_queue.h"
#include "commands/install_plugin/store_settings.h"
#include "shell/ipc/arguments.h"

namespace lib {
namespace {

using commands::CommandResult;

void answer(shell::Responder& responder, CommandResult result) {
  std::visit(
      [&](auto&& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, commands::Nothing>) {
          responder.resolve(nullptr);
        } else if constexpr (std::is_same_v<R, commands::Text>) {
          responder.resolve(std::move(r.value));
        } else {
          responder.reject(std::move(r.message));
        }
      },
      std::move(result));
}

// Each command decodes its arguments in order; the first that fails answers the call.
using Command = std::function<void(shell::Invocation&, commands::plugin::InstallQueue&)>;

// The answer of a call whose command may wait its turn.
commands::plugin::InstallQueue::Answer later_answer(shell::Invocation& call) {
  auto responder = std::make_shared<shell::Responder>(std::move(call.responder));
  return [responder](CommandResult result) { answer(*responder, std::move(result)); };
}

// The arguments are decoded at once; the file is read or written in its turn.
void run_read_file(shell::Invocation& call, commands::plugin::InstallQueue& queue) {
  const shell::ipc::Arguments args(call);
  auto path = args.get<shell::ipc::Path>("path");
  queue.add_file_command([path = std::move(path.value)] { return commands::read_file(path); },
                         later_answer(call));
}

void run_write_file(shell::Invocation& call, commands::plugin::InstallQueue& queue) {
  const shell::ipc::Arguments args(call);
  auto path = args.get<shell::ipc::Path>("path");
  auto content = args.get<std::string>("content");
  queue.add_file_command(
      [path = std::move(path.value), content = std::move(content)] {
        return commands::write_file(path, content);
      },
      later_answer(call));
}

// `appHandle` is the application the call came from; nothing is read from the
// arguments. The answer comes once the install has run, after earlier ones.
void run_install_plugin(shell::Invocation& call, commands::plugin::InstallQueue& queue) {
  queue.add_install(commands::plugin::settings_from_store(call.context), later_answer(call));
}

const std::map<std::string, Command, std::less<>>& command_table() {
  static const std::map<std::string, Command, std::less<>> table{
      {"read_file", run_read_file},
      {"write_file", run_write_file},
      {"install_plugin", run_install_plugin},
  };
  return table;
}

}  // namespace

CommandDispatcher::CommandDispatcher(commands::plugin::PluginSource plugin_source)
    : installs_(commands::plugin::InstallQueue::create(std::move(plugin_source))) {}

bool CommandDispatcher::operator()(shell::Invocation& call) const {
  const auto& table = command_table();
  const auto it = table.find(call.command);
  if (it == table.end()) return false;
  try {
    it->second(call, *installs_);
  } catch (const shell::ipc::CallError& e) {
    call.responder.reject(e.what());
  }
  return true;
}

bool CommandDispatcher::end() const {
  return installs_->end(commands::plugin::kWriteBackWaitAtEnd);
}

bool dispatch_command(shell::Invocation& call) {
  static const CommandDispatcher product(commands::plugin::PluginSource::built_in());
  return product(call);
}

}  // namespace lib
