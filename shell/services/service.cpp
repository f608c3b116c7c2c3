#include "shell/services/service.h"

namespace shell {

void Service::handle(std::string_view command, Invocation call) {
  if (!commands_.run(command, call))
    call.responder.reject("Command " + call.command + " not found");
}

}  // namespace shell
