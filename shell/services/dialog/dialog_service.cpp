/*
 * Provides native dialogs to the page. open hands its options and the file system scope to
 * show_open_dialog. message, confirm and ask all go through show_dialog and differ only in their
 * buttons. Each answer arrives later from the dialog's response signal, not from the command call.
 * init_script supplies the page-side script from a generated source.
 */
#include "shell/services/dialog/dialog_service.h"

#include <gtk/gtk.h>

#include <memory>

#include "shell/services/dialog/open_dialog.h"
#include "shell/services/service_context.h"

namespace shell {
namespace {

// The generated file supplies the text of this string literal.
constexpr const char kPageDialogsSource[] =
#include "generated/page_dialogs.js.inc"
    ;

enum class Buttons { ok, ok_cancel, yes_no };

// Shows a dialog over the calling window without blocking the loop; the call is
// answered when the operator closes it: null for a message, else the choice.
void show_dialog(Invocation& call, Buttons buttons, const std::string& message,
                 const std::optional<std::string>& title_arg) {
  const ServiceContext& context = *call.context;
  GtkWindow* parent = context.find_window(call.window_label);
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      buttons == Buttons::ok ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      buttons == Buttons::ok          ? GTK_BUTTONS_OK
      : buttons == Buttons::ok_cancel ? GTK_BUTTONS_OK_CANCEL
                                      : GTK_BUTTONS_YES_NO,
      "%s", message.c_str());
  // A missing or empty title falls back to the first configured window's title.
  const std::string title =
      title_arg.value_or("").empty() ? context.configuration->windows.front().title : *title_arg;
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // Return accepts, Escape declines.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  buttons == Buttons::yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);

  // Owns the responder moved out of the call. It is freed by the destroy notify when the handler
  // is disconnected, which happens when the dialog is destroyed.
  struct Pending {
    Responder responder;
    Buttons buttons;
  };
  auto* pending = new Pending{std::move(call.responder), buttons};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        // A message always answers null. Otherwise only OK or Yes gives true; closing the window
        // sends another response code and gives false.
        if (p->buttons == Buttons::ok) {
          p->responder.resolve(nullptr);
        } else {
          p->responder.resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
        }
        // p is not used after this, since destroying the dialog frees it.
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
      GConnectFlags{});
  gtk_widget_show(dialog);
}

}  // namespace

DialogService::DialogService(std::shared_ptr<scope::fs::FileSystemScope> scope)
    : Service("dialog"), scope_(std::move(scope)) {
  add_command("open", params<std::optional<OpenDialogOptions>>("options"),
              [this](Invocation& call, std::optional<OpenDialogOptions> options) {
                // Absent options mean the defaults.
                show_open_dialog(call, options.value_or(OpenDialogOptions{}), *scope_);
              });
  // Shared by message, confirm and ask: message is required, title is optional.
  const auto message_args = params<std::string, std::optional<std::string>>("message", "title");
  add_command("message", message_args,
              [](Invocation& call, std::string message, std::optional<std::string> title) {
                show_dialog(call, Buttons::ok, message, title);
              });
  add_command("confirm", message_args,
              [](Invocation& call, std::string message, std::optional<std::string> title) {
                show_dialog(call, Buttons::ok_cancel, message, title);
              });
  add_command("ask", message_args,
              [](Invocation& call, std::string message, std::optional<std::string> title) {
                show_dialog(call, Buttons::yes_no, message, title);
              });
}

std::optional<std::string> DialogService::init_script() const {
  return page_script(kPageDialogsSource);
}

}  // namespace shell
