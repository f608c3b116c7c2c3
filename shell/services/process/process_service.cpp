/*
 * Registers restart and exit commands that hand off to the context's orderly end. Each call's
 * responder is parked in ending_calls_ and never answered, so the page's call stays pending while
 * the program goes down.
 */
#include "shell/services/process/process_service.h"

namespace shell {

ProcessService::ProcessService() : Service("process") {
  add_command("restart", [this](Invocation& call) {
    ending_calls_.push_back(std::move(call.responder));
    call.context->restart();
  });
  add_command("exit", params<std::optional<int>>("code"),
              [this](Invocation& call, std::optional<int> code) {
                ending_calls_.push_back(std::move(call.responder));
                call.context->exit(code.value_or(0));
              });
}

}  // namespace shell
