/*
 * Collects services, hooks and a command handler, then gives them to a new Application in build.
 * Build moves them out of the builder, wires the router's access check to the context's authority,
 * and starts each service in order.
 */
#include "shell/app/app_builder.h"

#include "shell/app/access_check.h"
#include "shell/services/path/path_service.h"

namespace shell {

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
  // Without a display nothing else is built, and the reason is returned as text.
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::string("cannot open the display: GTK could not be initialised");
  }
  std::unique_ptr<Application> app(new Application(std::move(context)));
  app->setup_hook_ = std::move(setup_hook_);
  app->window_event_hooks_ = std::move(window_event_hooks_);
  app->drop_scope_ = std::move(drop_scope_);
  app->automation_ = automation_;
  app->router_.set_command_handler(std::move(command_handler_));
  // The closure holds its own shared_ptr, which keeps the authority alive as long as the router
  // keeps the check.
  app->router_.set_access_check([authority = app->context_.authority](Invocation& call) {
    return check_plugin_access(authority.get(), call);
  });
  // The shell's own core services come before those registered with it.
  app->services_ = std::move(services_);
  app->services_.insert(app->services_.begin(), std::make_unique<PathService>());
  // Every service becomes a routing target before any is initialised. The first initialise error
  // ends the build, and the application not returned is destroyed along with its services.
  for (auto& service : app->services_) app->router_.add_target(*service);
  for (auto& service : app->services_) {
    if (auto error = service->initialize(app->services_context_)) {
      return "the service \"" + service->name() + "\" could not start: " + *error;
    }
  }
  return app;
}

}  // namespace shell
