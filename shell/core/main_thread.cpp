/*
 * Boxes each task on the heap and hands it to GLib's default main context, with run_task as the
 * callback and delete_task as the destroy notify. From then on GLib owns the box and frees it
 * after the task's single run.
 */
#include "shell/core/main_thread.h"

#include <glib.h>

#include <memory>

namespace shell {
namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  // No exception may leave a GLib callback: a task that throws ends here.
  try {
    (*static_cast<Task*>(data))();
  } catch (const std::exception& e) {
    g_printerr("a task on the main thread failed: %s\n", e.what());
  }
  // Removing the source means each task runs only once.
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
  delete static_cast<Task*>(data);
}

}  // namespace

void run_on_main_thread(Task task) {
  auto boxed = std::make_unique<Task>(std::move(task));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, boxed.release(), delete_task);
}

void run_on_main_thread_later(Task task) {
  auto boxed = std::make_unique<Task>(std::move(task));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, boxed.release(), delete_task);
}

}  // namespace shell
