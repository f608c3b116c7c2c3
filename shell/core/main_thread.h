// Work handed to the GUI thread, the only thread that touches GTK and WebKit.
#pragma once

#include <functional>

namespace shell {

// Runs `task` on the GUI thread's main context: at once when called there,
// otherwise at its next turn.
void run_on_main_thread(std::function<void()> task);

}  // namespace shell
