// A window of the application: a GTK window holding the web view of its page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app/file_drop.h"
#include "shell/config/app_configuration.h"
#include "shell/config/window_icon.h"
#include "shell/core/handle.h"

namespace shell {

class Window;

struct WindowEvent {
  enum class Kind { close_requested, destroyed, focus_changed, resized, moved };
  Kind kind;
  bool focused = false;
  int width = 0, height = 0, x = 0, y = 0;

  // Only for close_requested: keeps the window open.
  void prevent_close() const { *close_prevented_ = true; }

  bool* close_prevented_ = nullptr;
};

using WindowEventHook = std::function<void(Window&, const WindowEvent&)>;

class Window {
 public:
  // `view` is the page's web view, already configured; the window takes it in.
  Window(const WindowSettings& settings, WebKitWebView* view,
         const std::optional<WindowIcon>& icon);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }
  WebKitWebView* web_view() const { return view_; }

  void set_event_sink(std::function<void(const WindowEvent&)> sink) { sink_ = std::move(sink); }
  // Hands on the paths of files and folders dropped on the page, when the
  // window's settings allow drops; the page's own drop events go on as well.
  void set_file_drop_sink(FileDropWatch::Sink sink);
  // Each takes effect before it returns, or gives the reason it could not.
  std::optional<std::string> show();
  std::optional<std::string> hide();
  std::optional<std::string> unminimize();
  // Into the taskbar or dock; a hidden window is shown there, minimized.
  std::optional<std::string> minimize();
  std::optional<std::string> focus();
  bool is_visible() const;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  void emit(WindowEvent event) const;
  std::optional<std::string> unless_destroyed(void (*operation)(GtkWidget*));
  void apply(const WindowSettings& settings, const std::optional<WindowIcon>& icon);

  std::string label_;
  RefPtr<GtkWidget> window_;
  WebKitWebView* view_;  // owned by the window's widget tree
  RefPtr<GdkPixbuf> icon_;
  std::vector<SignalConnection> signals_;
  std::function<void(const WindowEvent&)> sink_;
  bool drops_allowed_ = false;
  std::unique_ptr<FileDropWatch> drops_;
  bool destroyed_ = false;
  int last_width_ = 0, last_height_ = 0, last_x_ = 0, last_y_ = 0;
};

}  // namespace shell
