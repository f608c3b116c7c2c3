// Desktop notifications through the session's notification server
// ("org.freedesktop.Notifications" on the session bus).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace shell {

struct DesktopNotification {
  std::string app_name;
  std::string summary;
  std::string body;
};

// Why a notification was not shown, or nothing when the server took it.
using NotificationOutcome = std::function<void(std::optional<std::string> error)>;

// Hands the notification to the server and returns at once: the bus connection
// and the call are asynchronous, answered on the calling thread's main context,
// where `outcome` (if any) then runs. A missing server is an outcome like any other.
// Notifications reach the server in the order they were sent. GUI thread only.
void send_desktop_notification(DesktopNotification notification, NotificationOutcome outcome = {});

}  // namespace shell
