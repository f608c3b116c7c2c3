// The hooks and handlers of the native side that the shell calls, all on the
// main thread.
#pragma once

#include <optional>
#include <string>

#include "shell/app/application.h"

namespace lib {

// Setup hook: called once when the loop is ready and the window exists. Puts
// the tray icon with Show and Quit in place; an error text ends the start-up.
std::optional<std::string> setup_tray(shell::Application& app);

// For every event of every menu of the application.
void handle_menu_event(shell::Application& app, const shell::MenuEvent& event);

// For every event of the tray icon (the Linux tray reports none).
void handle_tray_icon_event(shell::Application& app, const shell::TrayIconEvent& event);

// Window-event hook: called for every event of every window. A close request
// hides the window instead, so that the program lives on in the tray.
void handle_window_event(shell::Window& window, const shell::WindowEvent& event);

}  // namespace lib
