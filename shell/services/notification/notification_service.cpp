/*
 * Registers the "notification" commands that the page's Notification script calls. Both permission
 * queries answer "granted" at once. `notify` hands the title and body to the desktop notifier
 * under the product name captured in `initialize`. The page's call resolves to null without
 * waiting for the server; a notification that is not shown is only reported on stderr.
 */
#include "shell/services/notification/notification_service.h"

#include <cstdio>

#include "shell/services/notification/desktop_notifier.h"

namespace shell {
namespace {

constexpr const char kPageNotificationSource[] =
#include "generated/page_notification.js.inc"
    ;

struct NotificationOptions {
  std::string title;
  std::optional<std::string> body;
};

}  // namespace

namespace ipc {
template <>
struct Decode<NotificationOptions> {
  static NotificationOptions from(const nlohmann::json& value) {
    // The title is read as a string; the body may be absent.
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
                // A missing body is sent as an empty string. `app_name_` is empty when
                // `initialize` found no configuration.
                send_desktop_notification(
                    {app_name_, std::move(options.title), options.body.value_or("")},
                    report_unshown);
                return nlohmann::json(nullptr);
              });
}

std::optional<std::string> NotificationService::initialize(const ServiceContext& context) {
  // Without a configuration the notifications carry an empty app name.
  app_name_ = context.configuration ? context.configuration->product_name : std::string();
  return std::nullopt;
}

std::optional<std::string> NotificationService::init_script() const {
  return page_script(kPageNotificationSource);
}

}  // namespace shell
