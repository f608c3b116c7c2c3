// The notification service: the page's Notification object, permission
// (always granted on this desktop) and desktop notifications.
#pragma once

#include <string>

#include "shell/services/service.h"

namespace shell {

class NotificationService : public Service {
 public:
  NotificationService();
  std::optional<std::string> initialize(const ServiceContext& context) override;
  // Replaces the page's Notification with one that notifies through this service.
  std::optional<std::string> init_script() const override;

 private:
  std::string app_name_;
};

}  // namespace shell
