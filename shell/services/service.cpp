/*
 * Builds page scripts by wrapping a body in a strict-mode closure that returns early when the page
 * has no bridge. Dispatches page commands through the service's own table and rejects any name the
 * table does not know.
 */
#include "shell/services/service.h"

#include "shell/ipc/transport.h"

namespace shell {

std::string Service::page_script(std::string_view body) {
  std::string script = "(() => {\n  \"use strict\";\n  const ipc = window.";
  script += kPageIpcObject;
  script += ";\n  if (!ipc) return;\n";
  script += body;
  script += "})();\n";
  return script;
}

void Service::handle(std::string_view command, Invocation call) {
  if (!commands_.run(command, call))
    call.responder.reject("Command " + call.command + " not found");
}

}  // namespace shell
