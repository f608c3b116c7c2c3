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

// Whether a tray on the desktop shows the program's icon, and with it the way
// back to a hidden window.
enum class TrayHost { shows_icon, none };

// Window-event hook: called for every event of every window. A close request
// hides the window where a tray shows the icon, so that the program lives on
// in the tray; with none it minimizes the window, which stays in the taskbar
// or dock. The page runs on either way.
void handle_window_event(shell::Window& window, const shell::WindowEvent& event, TrayHost tray);

// Called as the tray comes and goes, which it tells on standard error: a
// window hidden in a tray that is gone comes back minimized.
void follow_tray_host(const shell::Application& app, TrayHost tray);

}  // namespace lib
