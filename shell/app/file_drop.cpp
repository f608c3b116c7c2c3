#include "shell/app/file_drop.h"

namespace shell {
namespace {

std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return paths;
  for (gchar** uri = uris; *uri; ++uri) {
    auto path = OwnedString::adopt(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());  // only "file:" URIs name local paths
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

FileDropWatch::FileDropWatch(GtkWidget* widget, Sink sink) : sink_(std::move(sink)) {
  // Connected before the web view's class handlers run, and returning without
  // claiming anything, so the web view still sees every drag and drop.
  signals_.emplace_back(
      widget, g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_data_received), this));
  signals_.emplace_back(widget, g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drop), this));
}

FileDropWatch::~FileDropWatch() {
  signals_.clear();
  follow(nullptr);
}

// The web view asks for the drag's data while the pointer moves over it, and
// may not ask again on the drop; so the paths are kept from the last data of
// this drag, and handed on only once it is dropped.
void FileDropWatch::on_data_received(GtkWidget*, GdkDragContext* drag, gint, gint,
                                     GtkSelectionData* data, guint, guint, gpointer self) {
  auto* watch = static_cast<FileDropWatch*>(self);
  auto paths = local_paths(data);
  if (paths.empty()) return;
  watch->follow(drag);
  watch->paths_ = std::move(paths);
  watch->deliver_if_dropped();
}

gboolean FileDropWatch::on_drop(GtkWidget*, GdkDragContext* drag, gint, gint, guint,
                                gpointer self) {
  auto* watch = static_cast<FileDropWatch*>(self);
  watch->follow(drag);
  watch->dropped_ = true;
  watch->deliver_if_dropped();
  return FALSE;
}

void FileDropWatch::follow(GdkDragContext* drag) {
  if (drag == drag_) return;
  if (drag_) g_object_remove_weak_pointer(G_OBJECT(drag_), reinterpret_cast<gpointer*>(&drag_));
  drag_ = drag;
  if (drag_) g_object_add_weak_pointer(G_OBJECT(drag_), reinterpret_cast<gpointer*>(&drag_));
  paths_.clear();
  dropped_ = false;
}

void FileDropWatch::deliver_if_dropped() {
  if (!dropped_ || paths_.empty()) return;
  const auto paths = std::move(paths_);
  paths_.clear();
  dropped_ = false;
  sink_(paths);
}

}  // namespace shell
