// The dialog service: native open, save, message, ask and confirm dialogs.
#pragma once

#include "shell/services/service.h"

namespace shell {

class DialogService : public Service {
 public:
  DialogService() : Service("dialog") {}
  // Replaces the page's alert() and confirm() with the native dialogs.
  std::optional<std::string> init_script() const override;
};

}  // namespace shell
