// Whether the desktop shows tray icons: a StatusNotifierWatcher
// (org.kde.StatusNotifierWatcher) is on the session bus and says that a host,
// the tray that draws the items, has registered with it. Followed while the
// program runs, as the watcher and its hosts come and go.
#pragma once

#include <gio/gio.h>

#include <functional>

#include "shell/core/handle.h"

namespace shell {

class TrayHostWatch {
 public:
  // Called on the main thread each time the answer changes, from the second
  // answer on: the first tells how the program starts.
  using ChangeHandler = std::function<void(bool shown)>;

  // Asks the watcher once before it returns, then follows it on the main loop.
  // Without a session bus no tray can show an icon.
  TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;
  ~TrayHostWatch();

  bool icons_shown() const { return shown_; }
  void on_change(ChangeHandler handler) { on_change_ = std::move(handler); }

 private:
  static void on_watcher_signal(GDBusConnection*, const char*, const char*, const char*,
                                const char*, GVariant*, gpointer self);
  static void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, gpointer self);
  static void on_answer(GObject* bus, GAsyncResult* result, gpointer self);
  void ask();
  void set(bool shown);

  RefPtr<GDBusConnection> bus_;
  RefPtr<GCancellable> pending_;
  unsigned watcher_signals_ = 0;
  unsigned owner_changes_ = 0;
  bool shown_ = false;
  bool answered_ = false;
  ChangeHandler on_change_;
};

}  // namespace shell
