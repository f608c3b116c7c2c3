// The dialog service: native message, ask and confirm dialogs for the page.
#pragma once

#include "shell/services/service.h"

namespace shell {

class DialogService : public Service {
 public:
  DialogService();
  // Replaces the page's alert() and confirm() with the native dialogs.
  std::optional<std::string> init_script() const override;
};

}  // namespace shell
