// The application's windows, each holding the web view of its page: made once
// the loop runs, in one web context that serves the program's assets, each
// page with the bridge, the services' page scripts and its command transport,
// and kept on the program's origin.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app/app_context.h"
#include "shell/app/window.h"
#include "shell/core/handle.h"
#include "shell/ipc/channels.h"
#include "shell/ipc/invocation.h"

namespace shell {

class Pages {
 public:
  struct Setup {
    const AppContext& context;
    const std::string& data_dir;            // where the web view keeps its data
    const std::string& run_key;             // the key every call of the pages carries
    std::vector<std::string> page_scripts;  // the services', placed after the bridge
    std::shared_ptr<ChannelStore> channels;
    bool automation = false;  // lets WebKitWebDriver drive the window main
  };
  // Where what the pages and their windows produce goes.
  struct Sinks {
    std::function<void(Invocation)> calls;
    std::function<void(Window&, const WindowEvent&)> window_events;
    FileDropWatch::Sink file_drops;
  };

  Pages();
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  ~Pages();

  // Every window that the configuration has the shell create, each loading its page.
  void create(const Setup& setup, const Sinks& sinks);
  Window* window(std::string_view label) const;
  // Closes every page and window.
  void clear();

 private:
  struct Page;
  void allow_automation();

  RefPtr<WebKitWebContext> web_context_;
  std::vector<std::unique_ptr<Page>> pages_;
  std::vector<SignalConnection> signals_;
};

}  // namespace shell
