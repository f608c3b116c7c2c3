#include "shell/app/application.h"

#include <cstdio>

#include "shell/app/page_confinement.h"
#include "shell/assets/asset_scheme.h"
#include "shell/ipc/page_channels.h"
#include "shell/ipc/transport.h"
#include "shell/scope/fs/application_directory.h"
#include "shell/services/path/path_service.h"

namespace shell {

struct Application::Page {
  std::unique_ptr<Window> window;
  std::unique_ptr<CommandTransport> transport;  // goes before the window it talks to
  SignalConnection confinement;                 // keeps the page on the program's origin
  ~Page() { transport.reset(); }
};

AppBuilder& AppBuilder::register_service(std::unique_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

AppBuilder& AppBuilder::set_setup_hook(SetupHook hook) {
  setup_hook_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::add_window_event_hook(WindowEventHook hook) {
  window_event_hooks_.push_back(std::move(hook));
  return *this;
}

AppBuilder& AppBuilder::set_command_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::admit_dropped_files_to(std::shared_ptr<scope::fs::FileSystemScope> scope) {
  drop_scope_ = std::move(scope);
  return *this;
}

AppBuilder& AppBuilder::allow_automation() {
  automation_ = true;
  return *this;
}

std::variant<std::unique_ptr<Application>, std::string> AppBuilder::build(AppContext context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::string("cannot open the display: GTK could not be initialised");
  }
  std::unique_ptr<Application> app(new Application(std::move(context)));
  app->setup_hook_ = std::move(setup_hook_);
  app->window_event_hooks_ = std::move(window_event_hooks_);
  app->drop_scope_ = std::move(drop_scope_);
  app->automation_ = automation_;
  app->router_.set_command_handler(std::move(command_handler_));
  app->router_.set_access_check(
      [app = app.get()](Invocation& call) { return app->check_access(call); });
  // The shell's own core services come before those registered with it.
  app->services_ = std::move(services_);
  app->services_.insert(app->services_.begin(), std::make_unique<PathService>());
  for (auto& service : app->services_) app->router_.add_target(*service);
  for (auto& service : app->services_) {
    if (auto error = service->initialize(app->services_context_)) {
      return "the service \"" + service->name() + "\" could not start: " + *error;
    }
  }
  return app;
}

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
    return Channel::from_argument(argument, channels_, call.webview_label);
  };
  c.exit = [this](int code) { exit(code); };
  c.restart = [this] { restart(); };
}

Application::~Application() {
  trays_.clear();  // their menus deliver to this application
  signals_.clear();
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
        try {
          error = app->create_windows();
          if (!error && app->setup_hook_) {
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
  if (!ending_) {
    ending_ = true;
    for (auto& service : services_) {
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
  if (loop_) g_main_loop_quit(loop_.get());
}

void Application::restart() {
  restart_requested_ = true;
  exit(0);
}

void Application::receive(Invocation call) {
  call.context = &services_context_;
  // The program's own commands reach any file. No page from elsewhere is
  // loaded into the window (page_confinement.h); were one there, it would
  // not reach them.
  if (!call.command.starts_with(acl::kPluginPrefix) && !is_app_origin(call.page_url)) {
    return call.responder.reject(acl::not_allowed_error(call.command));
  }
  router_.route(std::move(call));
}

// Every "plugin:" call is tested against the grants of the calling window
// before any service runs; the admitting entries travel on with the call.
std::optional<std::string> Application::check_access(Invocation& call) const {
  if (!context_.authority) return acl::not_allowed_error(call.command);
  const acl::CallOrigin origin = acl::classify_origin(call.page_url, app_origins());
  auto decision = context_.authority->check(
      acl::CommandRequest{call.command, call.window_label, call.webview_label, origin});
  if (!decision.may_run()) return std::move(decision.error);
  call.grants = std::move(decision.entries);
  return std::nullopt;
}

Window* Application::window(std::string_view label) const {
  for (const auto& page : pages_) {
    if (page->window->label() == label) return page->window.get();
  }
  return nullptr;
}

Window* Application::webview_window(std::string_view label) const {
  // Each window holds one web view, labelled as the window is.
  return window(label);
}

std::optional<std::string> Application::create_windows() {
  auto manager = RefPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", (data_dir() + "/.webkit").c_str(), "base-cache-directory",
      (std::string(g_get_user_cache_dir()) + "/" + context_.configuration.identifier + "/webkit")
          .c_str(),
      nullptr));
  web_context_ = RefPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  register_asset_scheme(web_context_.get(), context_.assets);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    // The driver's session asks for a view to drive: it gets the window main's.
    signals_.emplace_back(
        web_context_.get(),
        g_signal_connect(
            web_context_.get(), "automation-started",
            G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
              auto* app = static_cast<Application*>(self);
              app->signals_.emplace_back(
                  session,
                  g_signal_connect(
                      session, "create-web-view",
                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer app) -> WebKitWebView* {
                        auto* w = static_cast<Application*>(app)->window("main");
                        return w ? w->web_view() : nullptr;
                      }),
                      app));
            }),
            this));
  }

  for (const auto& settings : context_.configuration.windows) {
    if (!settings.created_by_shell) continue;
    auto content = RefPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The bridge comes first, so that the services' scripts find it.
    add_own_page_script(content.get(), page_bridge_script(run_key_));
    for (const auto& service : services_) {
      if (auto script = service->init_script()) add_own_page_script(content.get(), *script);
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
        content.get(), "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
    auto* web_settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(web_settings, !settings.scripts_disabled);
    if (settings.user_agent)
      webkit_settings_set_user_agent(web_settings, settings.user_agent->c_str());
    webkit_settings_set_enable_developer_extras(web_settings, settings.devtools.value_or(false));

    auto page = std::make_unique<Page>();
    page->confinement = confine_to_own_origin(view);
    page->window = std::make_unique<Window>(settings, view, context_.default_window_icon);
    page->transport = std::make_unique<CommandTransport>(
        view, settings.label, run_key_, [this](Invocation call) { receive(std::move(call)); });
    Window* window = page->window.get();
    window->set_event_sink([this, window](const WindowEvent& e) { on_window_event(*window, e); });
    window->set_file_drop_sink(
        [this](const std::vector<std::string>& paths) { admit_dropped(paths); });
    carry_page_channels(channels_, settings.label, view);
    pages_.push_back(std::move(page));
    webkit_web_view_load_uri(view, app_url("/" + settings.url).c_str());
  }
  return std::nullopt;
}

// A dropped file becomes readable by the page as itself, a dropped folder with
// everything below it, for this run and, through the persisted scope, later ones.
void Application::admit_dropped(const std::vector<std::string>& paths) {
  if (!drop_scope_) return;
  for (const auto& path : paths) {
    if (auto error = drop_scope_->admit_dropped(path)) {
      std::fprintf(stderr, "%s\n", error->c_str());
    }
  }
}

void Application::on_window_event(Window& window, const WindowEvent& event) {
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
