// The application shell: services, hooks, the windows and their pages, and
// the event loop. AppBuilder (app_builder.h) puts it together.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app/app_context.h"
#include "shell/app/pages.h"
#include "shell/app/window.h"
#include "shell/ipc/router.h"
#include "shell/scope/fs/file_system_scope.h"
#include "shell/services/service.h"
#include "shell/services/service_context.h"
#include "shell/tray/tray_registry.h"

namespace shell {

class Application;

// Called once when the loop is ready, after the configured windows exist; an
// error text ends the start-up.
using SetupHook = std::function<std::optional<std::string>(Application&)>;

class Application {
 public:
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the event loop until exit() or restart(); gives the exit code.
  int run();
  // An orderly end: every service's `shutdown` runs, then the loop ends.
  void exit(int code);
  // An orderly end; the caller starts the executable anew.
  void restart();
  bool restart_requested() const { return restart_requested_; }

  // The window with this label, which also labels the one web view in it.
  Window* window(std::string_view label) const;
  const AppContext& context() const { return context_; }
  std::shared_ptr<ChannelStore> channels() const { return channels_; }
  // Tray icons and their menus live as long as the application.
  TrayRegistry& trays() { return trays_; }

  // Where the application keeps its files: the XDG data home + the identifier.
  const std::string& data_dir() const { return services_context_.data_dir; }
  const ServiceContext& services_context() const { return services_context_; }

 private:
  friend class AppBuilder;
  explicit Application(AppContext context);
  void create_windows();
  void on_window_event(Window& window, const WindowEvent& event);
  void admit_dropped(const std::vector<std::string>& paths);
  void receive(Invocation call);
  void end_loop(int code);
  void make_services_context();

  AppContext context_;
  ServiceContext services_context_;
  std::shared_ptr<ChannelStore> channels_;
  CommandRouter router_;
  std::vector<std::unique_ptr<Service>> services_;
  SetupHook setup_hook_;
  std::vector<WindowEventHook> window_event_hooks_;
  std::shared_ptr<scope::fs::FileSystemScope> drop_scope_;
  bool automation_ = false;
  std::string run_key_;
  Pages pages_;
  RefPtr<GMainLoop, g_main_loop_ref, g_main_loop_unref> loop_;
  TrayRegistry trays_;
  int exit_code_ = 0;
  bool ending_ = false;
  bool restart_requested_ = false;
};

}  // namespace shell
