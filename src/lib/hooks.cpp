#include "lib/hooks.h"

namespace lib {

// The tray icon with Show and Quit, and hiding the window on close, come with
// the tray; until then the window closes as any other and ends the program.
std::optional<std::string> setup_tray(shell::Application&) {
  return std::nullopt;
}

void handle_window_event(shell::Window&, const shell::WindowEvent&) {}

}  // namespace lib
