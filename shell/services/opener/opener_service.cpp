#include "shell/services/opener/opener_service.h"

#include "shell/ipc/transport.h"

namespace shell {

std::optional<std::string> OpenerService::init_script() const {
  if (!open_links_) return std::nullopt;
  return std::string(R"js((() => {
  "use strict";
  const ipc = window.)js") +
         kPageIpcObject + R"js(;
  if (!ipc) return;
  const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
  // Bubbling to the window, so the page's own handlers may cancel the click first.
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.target instanceof Element ? event.target.closest("a") : null;
    if (!anchor || typeof anchor.href !== "string" || anchor.href === "") return;
    if (anchor.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href, window.location.href);
    } catch {
      return;
    }
    if (url.origin === window.location.origin || !schemes.has(url.protocol)) return;
    event.preventDefault();
    ipc.invoke("plugin:opener|open_url", { url: url.href });
  });
})();
)js";
}

}  // namespace shell
