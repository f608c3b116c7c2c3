#include "shell/services/dialog/dialog_service.h"

#include <gtk/gtk.h>

#include <memory>

#include "shell/app/application.h"
#include "shell/ipc/transport.h"

namespace shell {
namespace {

struct MessageDialogArgs {
  std::string message;
  std::string title;
};

// "message" is required; "title" may be left out.
std::optional<MessageDialogArgs> read_args(Invocation& call) {
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  if (!json || !json->is_object() || !json->contains("message") ||
      !(*json)["message"].is_string()) {
    call.responder.reject("invalid args `message` for command " + call.command +
                          ": a text is required");
    return std::nullopt;
  }
  MessageDialogArgs args{(*json)["message"].get<std::string>(), ""};
  if (json->contains("title") && (*json)["title"].is_string()) {
    args.title = (*json)["title"].get<std::string>();
  }
  return args;
}

enum class Buttons { ok, ok_cancel, yes_no };

// Shows a dialog over the calling window without blocking the loop; the call is
// answered when the operator closes it: null for a message, else the choice.
void show_dialog(Invocation& call, Buttons buttons) {
  auto args = read_args(call);
  if (!args) return;
  Window* parent = call.app ? call.app->window(call.window_label) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(
      parent ? parent->gtk_window() : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      buttons == Buttons::ok ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      buttons == Buttons::ok          ? GTK_BUTTONS_OK
      : buttons == Buttons::ok_cancel ? GTK_BUTTONS_OK_CANCEL
                                      : GTK_BUTTONS_YES_NO,
      "%s", args->message.c_str());
  const std::string title = args->title.empty() && call.app
                                ? call.app->context().configuration.windows.front().title
                                : args->title;
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // Return accepts, Escape declines.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog),
                                  buttons == Buttons::yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);

  struct Pending {
    Responder responder;
    Buttons buttons;
  };
  auto* pending = new Pending{std::move(call.responder), buttons};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        if (p->buttons == Buttons::ok) {
          p->responder.resolve(nullptr);
        } else {
          p->responder.resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
        }
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
      GConnectFlags{});
  gtk_widget_show(dialog);
}

}  // namespace

DialogService::DialogService() : Service("dialog") {
  add_command("message", [](Invocation& call) { show_dialog(call, Buttons::ok); });
  add_command("confirm", [](Invocation& call) { show_dialog(call, Buttons::ok_cancel); });
  add_command("ask", [](Invocation& call) { show_dialog(call, Buttons::yes_no); });
}

std::optional<std::string> DialogService::init_script() const {
  // alert() returns at once without waiting for the dialog; confirm() returns
  // a promise of the operator's answer instead of a boolean.
  return std::string(R"js((() => {
  "use strict";
  const ipc = window.)js") +
         kPageIpcObject + R"js(;
  if (!ipc) return;
  window.alert = (message) => {
    ipc.invoke("plugin:dialog|message", { message: String(message) });
  };
  window.confirm = (message) =>
    ipc.invoke("plugin:dialog|confirm", { message: String(message) });
})();
)js";
}

}  // namespace shell
