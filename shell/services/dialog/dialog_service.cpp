#include "shell/services/dialog/dialog_service.h"

#include "shell/ipc/transport.h"

namespace shell {

std::optional<std::string> DialogService::init_script() const {
  // alert() returns at once without waiting for the dialog; confirm() returns
  // a promise of the operator's answer instead of a boolean.
  return std::string(R"js((() => {
  "use strict";
  const ipc = window.)js") +
         kPageIpcObject + R"js(;
  if (!ipc) return;
  window.alert = (message) => {
    ipc.invoke("plugin:dialog|message", { message: String(message) });
  };
  window.confirm = (message) =>
    ipc.invoke("plugin:dialog|confirm", { message: String(message) });
})();
)js";
}

}  // namespace shell
