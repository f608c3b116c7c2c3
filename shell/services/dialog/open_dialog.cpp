#include "shell/services/dialog/open_dialog.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include "shell/core/handle.h"
#include "shell/core/utf8.h"
#include "shell/services/service_context.h"

namespace shell {
namespace {

bool is_folder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      // Patterns are case-sensitive, as file names are.
      const std::string pattern = extension == "*" ? "*" : "*." + extension;
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// An existing folder opens the chooser there; an existing file is selected in
// its folder; for a path that does not exist, its folder is opened if it does.
void start_at(GtkFileChooser* chooser, const std::string& path) {
  if (is_folder(path)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
    return;
  }
  auto folder = OwnedString::adopt(g_path_get_dirname(path.c_str()));
  if (is_folder(folder.get())) gtk_file_chooser_set_current_folder(chooser, folder.get());
}

std::vector<std::string> picked_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
  }
  g_slist_free_full(names, g_free);
  return paths;
}

struct PendingOpen {
  Responder responder;
  bool multiple;
  bool directory;
  scope::fs::FileSystemScope& scope;
};

// Admits every picked path, then answers: a failed admission fails the call,
// so that the page never holds a path it cannot use.
void answer_picked(PendingOpen& pending, const std::vector<std::string>& paths) {
  nlohmann::json picked = nlohmann::json::array();
  for (const auto& path : paths) {
    if (!is_valid_utf8(path)) {
      return pending.responder.reject("the picked path is not valid UTF-8: " + utf8_lossy(path));
    }
    const auto error =
        pending.directory ? pending.scope.admit_folder(path, scope::fs::FolderDepth::direct_entries)
                          : pending.scope.admit_file(path);
    if (error) return pending.responder.reject(*error);
    picked.push_back(path);
  }
  if (picked.empty()) return pending.responder.resolve(nullptr);
  pending.responder.resolve(pending.multiple ? picked : picked.front());
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto& pending = *static_cast<PendingOpen*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    answer_picked(pending, picked_paths(GTK_FILE_CHOOSER(dialog)));
  } else {
    pending.responder.resolve(nullptr);
  }
  // The reference taken when the dialog was made; the pending call goes with it.
  g_object_unref(dialog);
}

}  // namespace

void show_open_dialog(Invocation& call, OpenDialogOptions options,
                      scope::fs::FileSystemScope& scope) {
  const auto action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title =
      options.title.value_or(options.directory ? "Select Folder" : "Open File");
  GtkWindow* parent = call.context->find_window(call.window_label);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  add_filters(chooser, options.filters);
  if (options.default_path) start_at(chooser, options.default_path->value);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  auto* pending =
      new PendingOpen{std::move(call.responder), options.multiple, options.directory, scope};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), pending,
      [](gpointer data, GClosure*) { delete static_cast<PendingOpen*>(data); }, GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace shell
