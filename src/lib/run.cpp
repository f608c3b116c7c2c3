#include "src/lib/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/app/app_builder.h"
#include "shell/app/painting.h"
#include "shell/app/single_instance.h"
#include "shell/core/program_image.h"
#include "shell/core/startup_thread.h"
#include "shell/scope/fs/application_directory.h"
#include "shell/scope/fs/file_system_scope.h"
#include "shell/services/autostart/autostart_service.h"
#include "shell/services/dialog/dialog_service.h"
#include "shell/services/fs/fs_service.h"
#include "shell/services/http/http_service.h"
#include "shell/services/notification/notification_service.h"
#include "shell/services/opener/opener_service.h"
#include "shell/services/persisted_scope/persisted_scope_service.h"
#include "shell/services/process/process_service.h"
#include "shell/services/store/store_service.h"
#include "shell/services/updater/updater_service.h"
#include "shell/tray/tray_host.h"
#include "src/commands/install_plugin/store_settings.h"
#include "src/lib/app_context.h"
#include "src/lib/dispatch_command.h"
#include "src/lib/hooks.h"
#include "src/lib/main_window.h"

namespace lib {
namespace {

constexpr const char* kContextThreadName = "create-context";
// How long a second start waits for the running program to show its window.
constexpr std::chrono::seconds kHandOverAnswer{5};

[[noreturn]] void fail_start(const std::string& message) {
  std::fprintf(stderr, "fatal error: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// What the program's own commands hold their paths to: the files and folders
// that the operator admitted (picked, dropped, or kept from earlier runs).
commands::ScopeCheck admitted_by_operator(
    std::shared_ptr<const shell::scope::fs::FileSystemScope> scope) {
  auto none = std::make_shared<const shell::scope::fs::PathScope>(scope->convert({}, {}));
  return [scope = std::move(scope), none = std::move(none)](const std::string& resolved) {
    return scope->check_resolved(resolved, *none).allowed;
  };
}

// What the program's own commands work with: the settings reader of
// install_plugin, which reads the store, and the check of their paths.
struct CommandCollaborators {
  commands::plugin::SettingsSource settings;
  commands::ScopeCheck admits;
};

// The product's services, each handed what it works with: the file-system scope
// to the persisted-scope and dialog services (and to the windows, for drops),
// the paths that scope admits to the file service and the store.
CommandCollaborators register_services(shell::AppBuilder& builder, const StartupOptions& options,
                                       const shell::AppConfiguration& configuration) {
  auto scope = std::make_shared<shell::scope::fs::FileSystemScope>(
      shell::scope::fs::application_data_directory(configuration.identifier));
  auto paths = std::make_shared<const shell::scope::fs::PathAdmission>(scope);
  auto store = std::make_unique<shell::StoreService>(paths);
  // The store lives as long as the application, and no install starts after
  // the dispatcher's end, which comes first.
  auto settings = commands::plugin::settings_from_store(store.get());
  builder.admit_dropped_files_to(scope);
  builder.register_service(std::make_unique<shell::ProcessService>())
      .register_service(std::make_unique<shell::NotificationService>())
      .register_service(std::make_unique<shell::FsService>(paths))
      .register_service(std::make_unique<shell::PersistedScopeService>(scope))
      .register_service(std::make_unique<shell::UpdaterService>(shell::program_image().executable,
                                                                options.updater_overrides))
      .register_service(std::make_unique<shell::HttpService>())
      .register_service(std::move(store))
      .register_service(std::make_unique<shell::AutostartService>(
          shell::AutostartService::LauncherKind::first, std::vector<std::string>{}))
      .register_service(std::make_unique<shell::DialogService>(scope))
      .register_service(std::make_unique<shell::OpenerService>(/*open_clicked_links=*/true));
  return {std::move(settings), admitted_by_operator(scope)};
}

shell::AppContext build_context(const StartupOptions& options) {
  auto create = options.create_context ? options.create_context : create_app_context;
  auto outcome = shell::run_on_named_thread<shell::AppContext>(kContextThreadName,
                                                               options.context_stack_size, create);
  using Status = shell::ThreadOutcome<shell::AppContext>::Status;
  switch (outcome.status) {
    case Status::finished:
      return std::move(*outcome.value);
    case Status::spawn_failed:
      fail_start("unable to create thread with 8MiB stack: " + outcome.error);
    case Status::ended_abnormally:
      break;
  }
  fail_start("the generated context ended abnormally during its creation");
}

// One program per data folder: a later start shows the running program's
// window and ends here, before it makes anything of its own.
std::unique_ptr<shell::SingleInstance> claim_data_folder(const std::string& identifier) {
  auto instance = std::make_unique<shell::SingleInstance>(
      identifier, shell::scope::fs::application_data_directory(identifier), kHandOverAnswer);
  using Role = shell::SingleInstance::Role;
  if (instance->role() == Role::handed_over) {
    std::printf("handed over to the program already running with this data folder\n");
    std::fflush(stdout);
    std::exit(0);
  }
  if (instance->role() == Role::alongside && !instance->reason().empty()) {
    std::fprintf(stderr, "starting alongside: %s\n", instance->reason().c_str());
  }
  return instance;
}

TrayHost tray_host_of(const shell::TrayHostWatch& watch) {
  return watch.icons_shown() ? TrayHost::shows_icon : TrayHost::none;
}

// The installed executable, which an update may have replaced since the
// start, with the arguments of this run.
[[noreturn]] void restart_program() {
  std::fflush(nullptr);
  const std::string failure = shell::exec_program_image(shell::program_image());
  std::fprintf(stderr, "restart failed: %s\n", failure.c_str());
  std::_Exit(1);
}

}  // namespace

void run() {
  run_with(StartupOptions{});
}

void run_with(StartupOptions options) {
  shell::paint_on_cpu_without_gpu();  // first: no thread may read the environment meanwhile
  shell::program_image();             // before an update can replace the executable
  shell::AppContext context = build_context(options);
  const auto instance = claim_data_folder(context.configuration.identifier);
  const auto tray_host = std::make_shared<shell::TrayHostWatch>();
  shell::AppBuilder builder;
  auto collaborators = register_services(builder, options, context.configuration);
  for (auto& service : options.extra_services) builder.register_service(std::move(service));
  const CommandDispatcher dispatcher(
      options.plugin_source ? *options.plugin_source : commands::plugin::PluginSource::built_in(),
      std::move(collaborators.settings), std::move(collaborators.admits));
  builder.set_setup_hook(options.setup_hook ? options.setup_hook : setup_tray)
      .add_window_event_hook([tray_host](shell::Window& window, const shell::WindowEvent& event) {
        handle_window_event(window, event, tray_host_of(*tray_host));
      })
      .set_command_handler(dispatcher);
  if (options.allow_automation) builder.allow_automation();

  auto built = builder.build(std::move(context));
  if (auto* error = std::get_if<std::string>(&built)) {
    fail_start("error while running the application: " + *error);
  }
  auto app = std::move(std::get<std::unique_ptr<shell::Application>>(built));
  instance->on_activate([&app] {
    if (auto main = find_main_window(*app)) show_main_window(*main);
  });
  tray_host->on_change([&app](bool shown) {
    follow_tray_host(*app, shown ? TrayHost::shows_icon : TrayHost::none);
  });
  const int code = app->run();
  // From here a new start, or the restarted program, is the one program.
  instance->release();
  tray_host->on_change(nullptr);
  // Quit, exit and restart all come here: a show file being written is finished first.
  if (!dispatcher.end()) std::fprintf(stderr, "the show file was still being written at the end\n");
  const bool restart = app->restart_requested();
  if (code == 101) std::_Exit(101);  // a failed setup: end at once, as the other failures do
  app.reset();
  if (restart) restart_program();
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace lib
