// Puts the application together: its services, hooks and command handler,
// then builds it and starts its services.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "shell/app/app_context.h"
#include "shell/app/application.h"
#include "shell/app/window.h"
#include "shell/ipc/router.h"
#include "shell/scope/fs/file_system_scope.h"
#include "shell/services/service.h"

namespace shell {

class AppBuilder {
 public:
  AppBuilder& register_service(std::unique_ptr<Service> service);
  AppBuilder& set_setup_hook(SetupHook hook);
  AppBuilder& add_window_event_hook(WindowEventHook hook);
  AppBuilder& set_command_handler(CommandHandler handler);
  // Files and folders dropped on a window are admitted to `scope`.
  AppBuilder& admit_dropped_files_to(std::shared_ptr<scope::fs::FileSystemScope> scope);
  // Lets WebKitWebDriver drive the page; only the test harness asks for it.
  AppBuilder& allow_automation();

  // The application, or the description of what kept it from being built.
  std::variant<std::unique_ptr<Application>, std::string> build(AppContext context);

 private:
  std::vector<std::unique_ptr<Service>> services_;
  SetupHook setup_hook_;
  std::vector<WindowEventHook> window_event_hooks_;
  CommandHandler command_handler_;
  std::shared_ptr<scope::fs::FileSystemScope> drop_scope_;
  bool automation_ = false;
};

}  // namespace shell
