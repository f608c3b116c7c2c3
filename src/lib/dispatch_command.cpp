#include "lib/dispatch_command.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "commands/file_commands.h"
#include "shell/ipc/arguments.h"

namespace lib {
namespace {

using commands::CommandResult;

void answer(shell::Invocation& call, CommandResult result) {
  std::visit(
      [&](auto&& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, commands::Nothing>) {
          call.responder.resolve(nullptr);
        } else if constexpr (std::is_same_v<R, commands::Text>) {
          call.responder.resolve(std::move(r.value));
        } else {
          call.responder.reject(std::move(r.message));
        }
      },
      std::move(result));
}

// Each command decodes its arguments in order; the first that fails answers the call.
using Command = std::function<void(shell::Invocation&)>;

void run_read_file(shell::Invocation& call) {
  const shell::ipc::Arguments args(call);
  const auto path = args.get<shell::ipc::Path>("path");
  answer(call, commands::read_file(path.value));
}

void run_write_file(shell::Invocation& call) {
  const shell::ipc::Arguments args(call);
  const auto path = args.get<shell::ipc::Path>("path");
  const auto content = args.get<std::string>("content");
  answer(call, commands::write_file(path.value, content));
}

const std::map<std::string, Command, std::less<>>& command_table() {
  static const std::map<std::string, Command, std::less<>> table{
      {"read_file", run_read_file},
      {"write_file", run_write_file},
  };
  return table;
}

}  // namespace

bool dispatch_command(shell::Invocation& call) {
  const auto& table = command_table();
  const auto it = table.find(call.command);
  if (it == table.end()) return false;
  try {
    it->second(call);
  } catch (const shell::ipc::CallError& e) {
    call.responder.reject(e.what());
  }
  return true;
}

}  // namespace lib
