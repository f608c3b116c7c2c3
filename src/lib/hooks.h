// The hooks of the native side that the shell calls.
#pragma once

#include <optional>
#include <string>

#include "shell/app/application.h"

namespace lib {

// Setup hook: called once when the loop is ready and the window exists.
std::optional<std::string> setup_tray(shell::Application& app);

// Window-event hook: called for every event of every window.
void handle_window_event(shell::Window& window, const shell::WindowEvent& event);

}  // namespace lib
