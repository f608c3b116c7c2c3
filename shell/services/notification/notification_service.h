// The notification service: permission state and desktop notifications.
#pragma once

#include "shell/services/service.h"

namespace shell {

class NotificationService : public Service {
 public:
  NotificationService() : Service("notification") {}
};

}  // namespace shell
