#include "shell/services/notification/notification_service.h"

#include <cstdio>

#include "shell/ipc/transport.h"
#include "shell/services/notification/desktop_notifier.h"

namespace shell {
namespace {

struct NotificationOptions {
  std::string title;
  std::optional<std::string> body;
};

}  // namespace

namespace ipc {
template <>
struct Decode<NotificationOptions> {
  static NotificationOptions from(const nlohmann::json& value) {
    return {field<std::string>(value, "title"), field<std::optional<std::string>>(value, "body")};
  }
};
}  // namespace ipc

namespace {

void report_unshown(std::optional<std::string> error) {
  if (error) std::fprintf(stderr, "desktop notification not shown: %s\n", error->c_str());
}

}  // namespace

NotificationService::NotificationService() : Service("notification") {
  // The desktop has no permission of its own to ask for.
  add_command("is_permission_granted", [](Invocation&) { return nlohmann::json(true); });
  add_command("request_permission", [](Invocation&) { return nlohmann::json("granted"); });
  add_command("notify", params<NotificationOptions>("options"),
              [this](Invocation&, NotificationOptions options) {
                send_desktop_notification(
                    {app_name_, std::move(options.title), options.body.value_or("")},
                    report_unshown);
                return nlohmann::json(nullptr);
              });
}

std::optional<std::string> NotificationService::initialize(const ServiceContext& context) {
  app_name_ = context.configuration ? context.configuration->product_name : std::string();
  return std::nullopt;
}

std::optional<std::string> NotificationService::init_script() const {
  return std::string(R"js((() => {
  "use strict";
  const ipc = window.)js") +
         kPageIpcObject + R"js(;
  if (!ipc) return;
  // "default" until the service answers; a request's "prompt" verdicts leave it undecided.
  let permission = "default";
  const asPermission = (verdict) =>
    verdict === "granted" || verdict === "denied" ? verdict : "default";
  ipc.invoke("plugin:notification|is_permission_granted", {}).then((granted) => {
    if (granted === true) permission = "granted";
    else if (granted === false) permission = "denied";
  }, () => {});

  class Notification {
    #title;
    #body;
    constructor(title, options) {
      if (arguments.length === 0) {
        throw new TypeError("Notification needs a title");
      }
      const given = options === undefined || options === null ? {} : { ...options };
      this.#title = String(title);
      this.#body = given.body === undefined ? "" : String(given.body);
      // Sent and forgotten: the page learns nothing of whether it was shown.
      ipc.invoke("plugin:notification|notify", { options: { ...given, title: this.#title } })
        .catch(() => {});
    }
    get title() { return this.#title; }
    get body() { return this.#body; }
    close() {}
    static get permission() { return permission; }
    static async requestPermission() {
      const verdict = await ipc.invoke("plugin:notification|request_permission", {});
      permission = asPermission(verdict);
      return verdict;
    }
  }
  Object.defineProperty(window, "Notification", {
    value: Notification, writable: true, configurable: true, enumerable: false,
  });
})();
)js";
}

}  // namespace shell
