// The yardstick of the product's start-up: a bare GTK window with a web view
// that loads the same embedded page from memory and answers the measuring
// script's two commands with a plain script-message reply. It has none of the
// shell: no services, no access grants, no context thread, no command bridge.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/bench_page.h"
#include "shell/assets/asset_resolver.h"
#include "shell/assets/embedded_asset_table.h"
#include "shell/core/handle.h"

namespace {

constexpr const char* kScheme = "bare";

// Resolves the request path against the asset table handed in as user data, a null path being read
// as an empty one; a path that resolves to nothing finishes the request with G_IO_ERROR_NOT_FOUND
// instead of a body.
void serve_asset(WebKitURISchemeRequest* request, gpointer table) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset =
      shell::resolve_asset(*static_cast<const shell::EmbeddedAssetTable*>(table), path ? path : "");
  if (!asset) {
    shell::ErrorSlot error;
    g_set_error(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset for %s", path);
    webkit_uri_scheme_request_finish_error(request, const_cast<GError*>(error.get()));
    return;
  }
  // g_bytes_new copies the asset's bytes and the memory stream takes its own reference to them, so
  // the local reference is dropped right after.
  auto* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  auto stream = shell::RefPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  // The length is given explicitly and the content type comes from the resolved asset, so the web
  // view gets both with the body.
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(asset->bytes.size()),
                                   asset->content_type.c_str());
}

// Yields an empty string when the property is absent or not a string, so a missing "path" or
// "content" reads as "".
std::string string_property(JSCValue* object, const char* name) {
  auto value = shell::RefPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  auto text = shell::OwnedString::adopt(jsc_value_to_string(value.get()));
  return text.get();
}

// read_file answers the file's text; write_file writes it and prints the line
// that the driver waits for, as the product does.
gboolean answer_message(WebKitUserContentManager*, JSCValue* message,
                        WebKitScriptMessageReply* reply, gpointer) {
  // The answer values are made in the message's own JavaScript context so that they can be handed
  // back through its reply.
  auto* context = jsc_value_get_context(message);
  auto args = shell::RefPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "args"));
  const std::string command = string_property(message, "command");
  const std::string path = string_property(args.get(), "path");
  shell::RefPtr<JSCValue> answer;
  // The whole file is read into one string; if the read fails, answer stays empty and the reply
  // below becomes an error.
  if (command == "read_file") {
    gchar* text = nullptr;
    if (g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) {
      answer = shell::RefPtr<JSCValue>::adopt(jsc_value_new_string(context, text));
      g_free(text);
    }
  } else if (command == "write_file") {
    const std::string content = string_property(args.get(), "content");
    if (g_file_set_contents(path.c_str(), content.c_str(), static_cast<gssize>(content.size()),
                            nullptr)) {
      // Printed and flushed at once so that the driver, which waits for this line on standard
      // output, sees it without waiting on the buffer.
      std::printf("Wrote file to %s\n", path.c_str());
      std::fflush(stdout);
      // A successful write is answered with JavaScript null.
      answer = shell::RefPtr<JSCValue>::adopt(jsc_value_new_null(context));
    }
  }
  // Any command other than the two handled, or a failed read or write, is answered with the error
  // message "failed".
  if (answer) {
    webkit_script_message_reply_return_value(reply, answer.get());
  } else {
    webkit_script_message_reply_return_error_message(reply, "failed");
  }
  return TRUE;
}

}  // namespace

// A command line that does not fit prints the usage and exits with status 2, before GTK starts.
int main(int argc, char** argv) {
  const auto measurement = bench::parse_command_line(argc, argv);
  if (!measurement) {
    bench::print_usage(argv[0]);
    return 2;
  }
  gtk_init(nullptr, nullptr);
  // The table lives on main's stack until gtk_main returns, so the pointer given to the scheme
  // handler stays valid for every request; the const_cast only fits it into a gpointer, and
  // serve_asset reads it back as const.
  const shell::EmbeddedAssetTable assets(shell::generated::kEmbeddedAssetData);

  auto context = shell::RefPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  webkit_web_context_register_uri_scheme(context.get(), kScheme, serve_asset,
                                         const_cast<shell::EmbeddedAssetTable*>(&assets), nullptr);
  auto* security = webkit_web_context_get_security_manager(context.get());
  // Lets the page on this scheme pass the web view's security checks as a secure origin and take
  // part in CORS.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  auto content = shell::RefPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The measuring script, with the measurement and the handler name already substituted, is
  // injected into the top frame at document start, so it runs before the page's own scripts.
  const std::string source = bench::page_script(*measurement);
  auto* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  // The handler is registered with replies, and the signal's detail is the same handler name, so
  // answer_message receives only messages sent to that handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content.get(), bench::kBareHandlerName, nullptr);
  g_signal_connect(
      content.get(),
      (std::string("script-message-with-reply-received::") + bench::kBareHandlerName).c_str(),
      G_CALLBACK(answer_message), nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "user-content-manager", content.get(), nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Closing the window ends gtk_main, and main then returns.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, (std::string(kScheme) + "://localhost/index.html").c_str());
  gtk_main();
}
