/*
 * Decides what closing a window does, by whether a tray shows the icon: the window is hidden there
 * or minimized, and the program keeps running.
 */
#include <cstdio>

#include "src/lib/hooks.h"
#include "src/lib/main_window.h"

namespace lib {

void handle_window_event(shell::Window& window, const shell::WindowEvent& event, TrayHost tray) {
  if (event.kind != shell::WindowEvent::Kind::close_requested) return;
  auto error = tray == TrayHost::shows_icon ? window.hide() : window.minimize();
  if (error) std::fprintf(stderr, "%s\n", error->c_str());
  // Vetoed even when that failed: the window stays and the program runs on.
  event.prevent_close();
}

void follow_tray_host(const shell::Application& app, TrayHost tray) {
  std::fprintf(stderr, "%s\n",
               tray == TrayHost::shows_icon
                   ? "a tray shows the icon now: closing the window hides it in the tray"
                   : "no tray shows the icon now: closing the window minimizes it");
  // Without a tray, a hidden main window could not be brought back, so it is minimized instead; a
  // visible one is left as it is.
  if (tray == TrayHost::shows_icon) return;
  auto main = find_main_window(app);
  if (!main || main->window.is_visible()) return;
  if (auto error = main->window.minimize()) std::fprintf(stderr, "%s\n", error->c_str());
}

}  // namespace lib
