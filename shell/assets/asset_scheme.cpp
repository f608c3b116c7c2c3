#include "shell/assets/asset_scheme.h"

#include <libsoup/soup.h>

#include "shell/assets/asset_resolver.h"
#include "shell/core/handle.h"
#include "shell/ipc/invocation.h"

namespace shell {
namespace {

void finish_with_status(WebKitURISchemeRequest* request, int status, GInputStream* body,
                        gint64 length, const char* content_type) {
  auto response =
      RefPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  if (content_type) {
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    // The content type also travels as a header, which is what fetch() and
    // module loading look at.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type);
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

struct SchemeSources {
  const EmbeddedAssetTable* assets;
  std::shared_ptr<AnswerPickup> answers;
};

void finish_not_found(WebKitURISchemeRequest* request) {
  auto empty = RefPtr<GInputStream>::adopt(g_memory_input_stream_new());
  finish_with_status(request, 404, empty.get(), 0, nullptr);
}

// One held answer, given up at its first request. Every refusal looks the same
// as an unknown handle's, so a request learns nothing of what is held.
void serve_held_answer(WebKitURISchemeRequest* request, std::string_view handle,
                       AnswerPickup& answers) {
  auto* view = webkit_uri_scheme_request_get_web_view(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (!view || !may_serve_held_answer(method ? method : "", page_uri ? page_uri : "", origin)) {
    return finish_not_found(request);
  }
  auto answer = answers.take(view, handle);
  if (!answer) return finish_not_found(request);
  const auto size = static_cast<gint64>(g_bytes_get_size(answer->bytes.get()));
  auto stream =
      RefPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(answer->bytes.get()));
  auto response =
      RefPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer->content_type);
  // No header opens it to another origin; nothing keeps a copy of it.
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(out, "Content-Type", answer->content_type);
  soup_message_headers_append(out, "Cache-Control", "no-store");
  soup_message_headers_append(out, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), out);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, const SchemeSources& sources) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string_view requested = path ? path : "";
  if (requested.starts_with(kAnswerPathPrefix)) {
    return serve_held_answer(request, requested.substr(kAnswerPathPrefix.size()), *sources.answers);
  }
  const auto& assets = *sources.assets;
  auto asset = resolve_asset(assets, path ? path : "");
  if (!asset) return finish_not_found(request);
  const auto size = static_cast<gint64>(asset->bytes.size());
  auto* owned = new Bytes(std::move(asset->bytes));
  auto bytes = Owned<GBytes, g_bytes_unref>::adopt(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned));
  auto stream = RefPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  finish_with_status(request, 200, stream.get(), size, asset->content_type.c_str());
}

}  // namespace

bool may_serve_held_answer(std::string_view method, std::string_view page_uri,
                           const char* origin_header) {
  if (method != "GET" || !is_app_origin(page_uri)) return false;
  return origin_header == nullptr || is_app_origin(origin_header);
}

void register_asset_scheme(WebKitWebContext* context, const EmbeddedAssetTable& assets,
                           std::shared_ptr<AnswerPickup> answers) {
  webkit_web_context_register_uri_scheme(
      context, kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer sources) {
        // Every request is finished exactly once, whatever happens while serving it.
        try {
          serve(request, *static_cast<const SchemeSources*>(sources));
        } catch (const std::exception& e) {
          ErrorSlot error;
          g_set_error(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "%s", e.what());
          webkit_uri_scheme_request_finish_error(request, const_cast<GError*>(error.get()));
        }
      },
      new SchemeSources{&assets, std::move(answers)},
      [](gpointer sources) { delete static_cast<SchemeSources*>(sources); });
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace shell
