// The dialog service: native open, message, ask and confirm dialogs for the page.
#pragma once

#include "shell/scope/fs/file_system_scope.h"
#include "shell/services/service.h"

namespace shell {

class DialogService : public Service {
 public:
  DialogService();
  // Finds the file service, whose scope admits what the operator picks.
  std::optional<std::string> initialize(const ServiceContext& context) override;
  // Replaces the page's alert() and confirm() with the native dialogs.
  std::optional<std::string> init_script() const override;

 private:
  scope::fs::FileSystemScope* scope_ = nullptr;
};

}  // namespace shell
