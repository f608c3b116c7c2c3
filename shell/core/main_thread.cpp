#include "shell/core/main_thread.h"

#include <glib.h>

#include <memory>

namespace shell {

void run_on_main_thread(std::function<void()> task) {
  auto boxed = std::make_unique<std::function<void()>>(std::move(task));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // No exception may leave a GLib callback: a task that throws ends here.
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception& e) {
          g_printerr("a task on the main thread failed: %s\n", e.what());
        }
        return G_SOURCE_REMOVE;
      },
      boxed.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace shell
