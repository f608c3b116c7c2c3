// Work handed to the GUI thread, the only thread that touches GTK and WebKit.
#pragma once

#include <functional>

namespace shell {

// Runs `task` on the GUI thread's main context: at once when called there,
// otherwise at its next turn.
void run_on_main_thread(std::function<void()> task);

// Runs `task` on the GUI thread at a later turn of its loop, never at once,
// so that whatever the running turn sends leaves first.
void run_on_main_thread_later(std::function<void()> task);

}  // namespace shell
