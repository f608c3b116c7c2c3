// Start-up: services, hooks, the context on its own thread, the event loop.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/app/app_context.h"
#include "shell/app/application.h"
#include "shell/services/updater/updater_service.h"
#include "src/commands/install_plugin/install_plugin.h"

namespace lib {

// Starts the program and never returns: the process ends with the loop's exit
// code, or with 101 when start-up fails.
[[noreturn]] void run();

// What a test build may change of the start-up; the product uses the defaults.
struct StartupOptions {
  std::function<shell::AppContext()> create_context;  // empty: create_app_context
  std::size_t context_stack_size = 8 * 1024 * 1024;
  shell::SetupHook setup_hook;  // empty: setup_tray
  bool allow_automation = false;
  // empty: the built-in release host, certified through the system's trust store
  std::optional<commands::plugin::PluginSource> plugin_source;
  // A release host of the tests' own for the updater: endpoint, key, authority.
  shell::UpdaterService::TestOverrides updater_overrides;
  // Registered after the product's ten services; for measuring builds only.
  std::vector<std::unique_ptr<shell::Service>> extra_services;
};

[[noreturn]] void run_with(StartupOptions options);

}  // namespace lib
