// Files and folders dropped on a window's web view, as local paths. The web
// view's own handling of the drop (the page's drag and drop events) is left
// as it is.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/core/handle.h"

namespace shell {

class FileDropWatch {
 public:
  using Sink = std::function<void(const std::vector<std::string>& paths)>;

  FileDropWatch(GtkWidget* widget, Sink sink);
  ~FileDropWatch();
  FileDropWatch(const FileDropWatch&) = delete;
  FileDropWatch& operator=(const FileDropWatch&) = delete;

 private:
  static void on_data_received(GtkWidget*, GdkDragContext* drag, gint x, gint y,
                               GtkSelectionData* data, guint info, guint time, gpointer self);
  static gboolean on_drop(GtkWidget*, GdkDragContext* drag, gint x, gint y, guint time,
                          gpointer self);
  void follow(GdkDragContext* drag);
  void deliver_if_dropped();

  Sink sink_;
  // The drag that `paths_` came with; cleared by GLib when that drag is gone.
  GdkDragContext* drag_ = nullptr;
  std::vector<std::string> paths_;
  bool dropped_ = false;
  std::vector<SignalConnection> signals_;
};

}  // namespace shell
