/*
 * Wraps a GTK toplevel window that holds one web view. The constructor applies the window settings
 * and connects window signals. Their static callbacks turn them into WindowEvents for the sink set
 * by set_event_sink. Show, hide, focus and the other operations go through unless_destroyed, which
 * returns error text once GTK has destroyed the widget. on_configure reports size and position
 * only when they change.
 */
#include "shell/app/window.h"

namespace shell {

Window::Window(const WindowSettings& settings, WebKitWebView* view,
               const std::optional<WindowIcon>& icon)
    // A toplevel is owned by GTK; the extra reference keeps the object valid
    // until this Window lets go of it, even after the widget is destroyed.
    : label_(settings.label),
      window_(RefPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      view_(view),
      drops_allowed_(settings.drag_drop) {
  // The container now holds the web view, so the view lives and dies with the toplevel.
  gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_));
  // Settings are applied before the window is shown, so it maps with its size, position and hints
  // already in place.
  apply(settings, icon);
  auto connect = [this](const char* signal, GCallback callback) {
    signals_.emplace_back(window_.get(), g_signal_connect(window_.get(), signal, callback, this));
  };
  connect("delete-event", G_CALLBACK(on_delete));
  connect("destroy", G_CALLBACK(on_destroy));
  connect("focus-in-event", G_CALLBACK(on_focus));
  connect("focus-out-event", G_CALLBACK(on_focus));
  connect("configure-event", G_CALLBACK(on_configure));
  gtk_widget_show(GTK_WIDGET(view_));
  if (settings.visible) show();
  // Focus is requested only for a visible window; a hidden one is left unfocused.
  if (settings.visible && settings.focused) focus();
}

Window::~Window() {
  // The drop watch and the signal connections go first, so destroying the widget below emits no
  // event back into this half-destroyed object.
  drops_.reset();
  signals_.clear();
  gtk_widget_destroy(window_.get());
}

void Window::set_file_drop_sink(FileDropWatch::Sink sink) {
  // Any earlier watch is replaced; when the settings disallow drag and drop, no watch is made and
  // the sink is dropped.
  drops_.reset();
  if (drops_allowed_) drops_ = std::make_unique<FileDropWatch>(GTK_WIDGET(view_), std::move(sink));
}

void Window::apply(const WindowSettings& s, const std::optional<WindowIcon>& icon) {
  GtkWindow* w = gtk_window();
  gtk_window_set_title(w, s.title.c_str());
  // Only the initial size; the user can still resize the window when it is resizable.
  gtk_window_set_default_size(w, static_cast<int>(s.width), static_cast<int>(s.height));
  gtk_window_set_resizable(w, s.resizable);
  gtk_window_set_decorated(w, s.decorations);
  gtk_window_set_deletable(w, s.closable);
  gtk_window_set_skip_taskbar_hint(w, s.skip_taskbar);
  gtk_window_set_keep_above(w, s.always_on_top);
  gtk_window_set_keep_below(w, s.always_on_bottom);
  gtk_window_set_accept_focus(w, TRUE);
  if (s.centered) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  // The window is moved only when both coordinates are given; otherwise the window manager places
  // it.
  if (s.x && s.y) gtk_window_move(w, static_cast<int>(*s.x), static_cast<int>(*s.y));
  if (s.min_width || s.min_height || s.max_width || s.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    // A missing bound on one axis becomes 0 for a minimum and G_MAXINT for a maximum, e.g. only
    // min_width 400 gives a minimum of 400 by 0.
    if (s.min_width || s.min_height) {
      geometry.min_width = static_cast<int>(s.min_width.value_or(0));
      geometry.min_height = static_cast<int>(s.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
      geometry.max_width = static_cast<int>(s.max_width.value_or(G_MAXINT));
      geometry.max_height = static_cast<int>(s.max_height.value_or(G_MAXINT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(w, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  if (s.maximized) gtk_window_maximize(w);
  if (s.fullscreen) gtk_window_fullscreen(w);
  if (s.visible_on_all_workspaces) gtk_window_stick(w);
  // The icon is used only when its buffer holds exactly width × height RGBA bytes, e.g. 32 by 32
  // needs 4096 bytes; any other length leaves the window without it.
  if (icon && icon->rgba.size() == static_cast<std::size_t>(icon->width * icon->height * 4)) {
    // The pixels stay in the executable's constant data; the pixbuf refers to them.
    icon_ = RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB,
                                                              TRUE, 8, icon->width, icon->height,
                                                              icon->width * 4, nullptr, nullptr));
    gtk_window_set_icon(w, icon_.get());
  }
}

std::optional<std::string> Window::unless_destroyed(void (*operation)(GtkWidget*)) {
  // After the destroy signal has run, the operation is not attempted and the caller gets text
  // naming the window's label.
  if (destroyed_) return "the window " + label_ + " has been destroyed";
  operation(window_.get());
  return std::nullopt;
}

std::optional<std::string> Window::show() {
  return unless_destroyed(gtk_widget_show);
}
std::optional<std::string> Window::hide() {
  return unless_destroyed(gtk_widget_hide);
}
std::optional<std::string> Window::unminimize() {
  return unless_destroyed([](GtkWidget* w) { gtk_window_deiconify(GTK_WINDOW(w)); });
}
std::optional<std::string> Window::minimize() {
  return unless_destroyed([](GtkWidget* w) {
    gtk_window_iconify(GTK_WINDOW(w));  // before the show: a hidden window is mapped minimized
    gtk_widget_show(w);
  });
}
std::optional<std::string> Window::focus() {
  return unless_destroyed([](GtkWidget* w) { gtk_window_present(GTK_WINDOW(w)); });
}
bool Window::is_visible() const {
  // Reads the widget's visible flag without consulting destroyed_.
  return gtk_widget_get_visible(window_.get());
}

void Window::emit(WindowEvent event) const {
  // Events are dropped while no sink is set.
  if (sink_) sink_(event);
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  bool prevented = false;
  WindowEvent event{WindowEvent::Kind::close_requested};
  // The sink may set the flag through this pointer, which points at a local and is valid only
  // during the emit call.
  event.close_prevented_ = &prevented;
  static_cast<Window*>(self)->emit(event);
  return prevented;  // TRUE keeps the window
}

void Window::on_destroy(GtkWidget*, gpointer self) {
  static_cast<Window*>(self)->destroyed_ = true;
  static_cast<Window*>(self)->emit({WindowEvent::Kind::destroyed});
}

gboolean Window::on_focus(GtkWidget*, GdkEventFocus* event, gpointer self) {
  WindowEvent e{WindowEvent::Kind::focus_changed};
  // The same handler serves focus-in and focus-out; the event's in field tells which one arrived.
  e.focused = event->in;
  static_cast<Window*>(self)->emit(e);
  return FALSE;
}

gboolean Window::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* w = static_cast<Window*>(self);
  // Size and position are compared separately, e.g. a drag that moves the window from (10,10) to
  // (20,10) without resizing emits only moved.
  if (event->width != w->last_width_ || event->height != w->last_height_) {
    w->last_width_ = event->width;
    w->last_height_ = event->height;
    WindowEvent e{WindowEvent::Kind::resized};
    e.width = event->width;
    e.height = event->height;
    w->emit(e);
  }
  if (event->x != w->last_x_ || event->y != w->last_y_) {
    w->last_x_ = event->x;
    w->last_y_ = event->y;
    WindowEvent e{WindowEvent::Kind::moved};
    e.x = event->x;
    e.y = event->y;
    w->emit(e);
  }
  // FALSE lets GTK's own configure handling go on as well.
  return FALSE;
}

}  // namespace shell
