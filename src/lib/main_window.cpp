/*
 * Looks up the window labelled "main" and brings it forward in three steps.
 */
#include "src/lib/main_window.h"

#include <cstdio>

namespace lib {

std::optional<WebviewWindow> find_main_window(const shell::Application& app) {
  shell::Window* window = app.window(kMainWindowLabel);
  if (!window) return std::nullopt;
  return WebviewWindow{*window, kMainWindowLabel};
}

void show_main_window(const WebviewWindow& main) {
  shell::Window& window = main.window;
  // A minimized window is restored before it is shown and focused; the first error stops the steps
  // after it.
  for (auto step : {&shell::Window::unminimize, &shell::Window::show, &shell::Window::focus}) {
    if (auto error = (window.*step)()) {
      std::fprintf(stderr, "%s\n", error->c_str());
      return;
    }
  }
}

}  // namespace lib
