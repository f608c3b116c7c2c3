// The dialog service: native open, message, ask and confirm dialogs for the page.
#pragma once

#include <memory>

#include "shell/scope/fs/file_system_scope.h"
#include "shell/services/service.h"

namespace shell {

class DialogService : public Service {
 public:
  // What the operator picks in the open dialog is admitted to `scope`.
  explicit DialogService(std::shared_ptr<scope::fs::FileSystemScope> scope);
  // Replaces the page's alert() and confirm() with the native dialogs.
  std::optional<std::string> init_script() const override;

 private:
  std::shared_ptr<scope::fs::FileSystemScope> scope_;
};

}  // namespace shell
