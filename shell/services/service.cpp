#include "shell/services/service.h"

namespace shell {

void Service::handle(std::string_view command, Invocation call) {
  const auto it = commands_.find(command);
  if (it == commands_.end()) {
    call.responder.reject("Command " + call.command + " not found");
    return;
  }
  try {
    it->second(call);
  } catch (const std::exception& e) {
    // Argument errors and anything a command failed with end the call with its text.
    if (!call.responder.answered()) call.responder.reject(e.what());
  }
}

}  // namespace shell
