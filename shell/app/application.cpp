/*
 * Runs the shell's main loop and owns its windows, trays and services. The constructor prepares
 * the context that services receive. run creates the windows once the loop is ready, then calls
 * the setup hook. Page calls arrive in receive, which checks the origin of own commands before
 * routing. exit shuts services down once and quits the loop.
 */
#include "shell/app/application.h"

#include <cstdio>

#include "shell/app/access_check.h"
#include "shell/ipc/transport.h"
#include "shell/scope/fs/application_directory.h"

namespace shell {

Application::Application(AppContext context)
    : context_(std::move(context)),
      channels_(std::make_shared<ChannelStore>()),
      router_(channels_),
      run_key_(make_run_key()),
      trays_(context_.configuration.identifier) {
  make_services_context();
}

void Application::make_services_context() {
  auto& c = services_context_;
  c.data_dir = scope::fs::application_data_directory(context_.configuration.identifier);
  c.configuration = &context_.configuration;
  c.authority = context_.authority.get();
  c.channels = channels_;
  c.find_window = [this](std::string_view label) -> GtkWindow* {
    Window* w = window(label);
    return w ? w->gtk_window() : nullptr;
  };
  c.open_channel = [this](const nlohmann::json& argument,
                          const Invocation& call) -> std::optional<Channel> {
    // The channel is tied to the web view that made the call.
    return Channel::from_argument(argument, channels_, call.webview_label);
  };
  c.exit = [this](int code) { exit(code); };
  c.restart = [this] { restart(); };
}

Application::~Application() {
  trays_.clear();  // their menus deliver to this application
  pages_.clear();
  // Services end in the reverse order of their start.
  while (!services_.empty()) services_.pop_back();
}

int Application::run() {
  loop_ = decltype(loop_)::adopt(g_main_loop_new(nullptr, FALSE));
  // The windows are created, then the setup hook called, when the loop is ready.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) -> gboolean {
        auto* app = static_cast<Application*>(self);
        std::optional<std::string> error;
        // Window creation and the hook run once, because the idle source is removed after this
        // call. An error text or an exception from either is reported as the same fatal setup
        // failure.
        try {
          app->create_windows();
          if (app->setup_hook_) {
            if (auto hook_error = app->setup_hook_(*app)) {
              error = "Failed to setup app: " + *hook_error;
            }
          }
        } catch (const std::exception& e) {
          error = std::string("Failed to setup app: ") + e.what();
        }
        if (error) {
          std::fprintf(stderr, "fatal error: %s\n", error->c_str());
          app->end_loop(101);  // a failed start writes nothing
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_main_loop_run(loop_.get());
  return exit_code_;
}

void Application::exit(int code) {
  // Services are shut down only on the first call. Later calls, such as a restart after an exit,
  // only record the new code and quit the loop again.
  if (!ending_) {
    ending_ = true;
    for (auto& service : services_) {
      // An exception from one service is printed, and the remaining services still shut down in
      // start order.
      try {
        service->shutdown();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "the service \"%s\" did not end in order: %s\n",
                     service->name().c_str(), e.what());
      }
    }
  }
  end_loop(code);
}

void Application::end_loop(int code) {
  exit_code_ = code;
  // Before run creates the loop, this only records the code.
  if (loop_) g_main_loop_quit(loop_.get());
}

void Application::restart() {
  restart_requested_ = true;
  exit(0);
}

void Application::receive(Invocation call) {
  // Every call carries the services context before any check or route sees it.
  call.context = &services_context_;
  // Own commands from a foreign page are rejected here. plugin: commands go on to the router,
  // whose access check tests them against the grants.
  if (auto refusal = check_own_command_origin(call)) {
    return call.responder.reject(std::move(*refusal));
  }
  router_.route(std::move(call));
}

Window* Application::window(std::string_view label) const {
  return pages_.window(label);
}

void Application::create_windows() {
  std::vector<std::string> page_scripts;
  // Init scripts are gathered in service order, so the path service's script comes first.
  for (const auto& service : services_) {
    if (auto script = service->init_script()) page_scripts.push_back(std::move(*script));
  }
  pages_.create(
      Pages::Setup{context_, data_dir(), run_key_, std::move(page_scripts), channels_, automation_},
      Pages::Sinks{[this](Invocation call) { receive(std::move(call)); },
                   [this](Window& window, const WindowEvent& e) { on_window_event(window, e); },
                   [this](const std::vector<std::string>& paths) { admit_dropped(paths); }});
}

// A dropped file becomes readable by the page as itself, a dropped folder with
// everything below it, for this run and, through the persisted scope, later ones.
void Application::admit_dropped(const std::vector<std::string>& paths) {
  // Without a drop scope, dropped paths are ignored. With one, a failing path is reported and the
  // remaining paths are still admitted.
  if (!drop_scope_) return;
  for (const auto& path : paths) {
    if (auto error = drop_scope_->admit_dropped(path)) {
      std::fprintf(stderr, "%s\n", error->c_str());
    }
  }
}

void Application::on_window_event(Window& window, const WindowEvent& event) {
  // Each hook runs even if an earlier one throws.
  for (const auto& hook : window_event_hooks_) {
    try {
      hook(window, event);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "window event handler failed: %s\n", e.what());
    }
  }
  // With its last window gone the application has nothing left to show.
  if (event.kind == WindowEvent::Kind::destroyed) exit(0);
}

}  // namespace shell
