#include "shell/ipc/command_table.h"

#include <exception>

namespace shell {

bool CommandTable::run(std::string_view name, Invocation& call) const {
  const auto it = commands_.find(name);
  if (it == commands_.end()) return false;
  try {
    it->second(call);
  } catch (const std::exception& e) {
    // Argument errors and anything a command failed with end the call with its text.
    if (!call.responder.answered()) call.responder.reject(e.what());
  }
  return true;
}

}  // namespace shell
