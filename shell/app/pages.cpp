/*
 * Builds and owns the application's windows. Pages::create makes one web context with its own
 * website data manager and registers the asset scheme on it. It then makes, for each window the
 * shell creates, a content manager, a web view, its confinement, its Window and its command
 * transport. Calls, window events and file drops flow out through the Sinks given to create.
 * Signal connections are dropped before the pages, so no automation callback reaches a Page that
 * is being destroyed.
 */
#include "shell/app/pages.h"

#include "shell/app/page_confinement.h"
#include "shell/assets/app_origin.h"
#include "shell/assets/asset_scheme.h"
#include "shell/ipc/page_channels.h"
#include "shell/ipc/transport.h"

namespace shell {

struct Pages::Page {
  std::unique_ptr<Window> window;
  std::unique_ptr<CommandTransport> transport;  // goes before the window it talks to
  SignalConnection confinement;                 // keeps the page on the program's origin
  // Members are destroyed in reverse order, which would take the confinement before the transport;
  // resetting here makes the transport go first.
  ~Page() { transport.reset(); }
};

Pages::Pages() = default;

Pages::~Pages() {
  clear();
}

void Pages::clear() {
  // The automation handlers hold this object's pointer, so they are disconnected before the pages
  // they look into go.
  signals_.clear();
  pages_.clear();
}

// A linear search that returns the first window with the label, or nullptr when none has it.
Window* Pages::window(std::string_view label) const {
  for (const auto& page : pages_) {
    if (page->window->label() == label) return page->window.get();
  }
  return nullptr;
}

// The driver's session asks for a view to drive: it gets the window main's.
void Pages::allow_automation() {
  webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
  // Each automation session that starts adds its own connection to signals_, so the connections
  // live until clear() runs.
  signals_.emplace_back(
      web_context_.get(),
      g_signal_connect(
          web_context_.get(), "automation-started",
          G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
            auto* pages = static_cast<Pages*>(self);
            pages->signals_.emplace_back(
                session, g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*,
                                                         gpointer pages) -> WebKitWebView* {
                                            // A session that starts when no window is labelled
                                            // main gets no view.
                                            auto* w = static_cast<Pages*>(pages)->window("main");
                                            return w ? w->web_view() : nullptr;
                                          }),
                                          pages));
          }),
          this));
}

void Pages::create(const Setup& setup, const Sinks& sinks) {
  const AppConfiguration& configuration = setup.context.configuration;
  // Page data lives under the data folder's .webkit; the cache goes under the user cache folder,
  // e.g. identifier a.b gives <cache>/a.b/webkit.
  auto manager = RefPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", (setup.data_dir + "/.webkit").c_str(), "base-cache-directory",
      (std::string(g_get_user_cache_dir()) + "/" + configuration.identifier + "/webkit").c_str(),
      nullptr));
  web_context_ = RefPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  // The scheme is registered before any view exists, so the first load below can already be served
  // from the assets.
  register_asset_scheme(web_context_.get(), setup.context.assets);
  if (setup.automation) allow_automation();

  for (const auto& settings : configuration.windows) {
    // Windows that the configuration marks as not created by the shell get no page here.
    if (!settings.created_by_shell) continue;
    auto content = RefPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The bridge comes first, so that the services' scripts find it.
    add_own_page_script(content.get(), page_bridge_script(setup.run_key));
    for (const auto& script : setup.page_scripts) add_own_page_script(content.get(), script);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
        content.get(), "is-controlled-by-automation", setup.automation ? TRUE : FALSE, nullptr));
    auto* web_settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(web_settings, !settings.scripts_disabled);
    if (settings.user_agent)
      webkit_settings_set_user_agent(web_settings, settings.user_agent->c_str());
    // Developer tools stay off unless the settings turn them on explicitly.
    webkit_settings_set_enable_developer_extras(web_settings, settings.devtools.value_or(false));

    auto page = std::make_unique<Page>();
    // Connected before the load at the end of the loop, so the very first navigation is checked
    // too.
    page->confinement = confine_to_own_origin(view);
    page->window = std::make_unique<Window>(settings, view, setup.context.default_window_icon);
    page->transport =
        std::make_unique<CommandTransport>(view, settings.label, setup.run_key, sinks.calls);
    Window* window = page->window.get();
    // The raw pointer is valid as long as the Page owns the window, which outlives the sink stored
    // inside it.
    window->set_event_sink(
        [sink = sinks.window_events, window](const WindowEvent& e) { sink(*window, e); });
    window->set_file_drop_sink(sinks.file_drops);
    carry_page_channels(setup.channels, settings.label, view);
    pages_.push_back(std::move(page));
    // The window's url is taken relative to the application's origin, e.g. index.html loads
    // app_url("/index.html").
    webkit_web_view_load_uri(view, app_url("/" + settings.url).c_str());
  }
}

}  // namespace shell
