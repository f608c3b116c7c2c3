#include <cstdio>

#include "src/lib/hooks.h"

namespace lib {

void handle_window_event(shell::Window& window, const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::close_requested) return;
  if (auto error = window.hide()) std::fprintf(stderr, "%s\n", error->c_str());
  // Vetoed even when hiding failed: the window stays and the program runs on.
  event.prevent_close();
}

}  // namespace lib
