// The window `main`, found by its label and brought back to the front.
#pragma once

#include <optional>

#include "shell/app/application.h"

namespace lib {

inline constexpr const char* kMainWindowLabel = "main";

// A window together with the web view in it.
struct WebviewWindow {
  shell::Window& window;
  std::string webview_label;
};

// The window `main` with its web view: each window holds one, labelled as the
// window is.
std::optional<WebviewWindow> find_main_window(const shell::Application& app);

// Restores, shows and focuses the window; the first step that fails is written
// to standard error and ends it.
void show_main_window(const WebviewWindow& main);

}  // namespace lib
