/*
 * Registers the application's URI scheme on a WebKit context and answers each of its requests from
 * the embedded asset table. The handler resolves the request path, wraps the decompressed bytes in
 * a memory stream without copying them, and finishes the request with a status, a body and a
 * content type. An exception thrown while serving becomes a request error instead. The scheme is
 * also registered as secure and CORS-enabled.
 */
#include "shell/assets/asset_scheme.h"

#include <libsoup/soup.h>

#include "shell/assets/asset_resolver.h"
#include "shell/core/handle.h"
#include "shell/ipc/invocation.h"

namespace shell {
namespace {

void finish_with_status(WebKitURISchemeRequest* request, int status, GInputStream* body,
                        gint64 length, const char* content_type) {
  // The new response is adopted, so its reference is dropped when this function returns, after the
  // request has been finished with it.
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

void serve(WebKitURISchemeRequest* request, const EmbeddedAssetTable& assets) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is read as empty, which resolves to "/index.html".
  auto asset = resolve_asset(assets, path ? path : "");
  if (!asset) {
    // Even a 404 needs a body stream, so an empty one of length 0 is given.
    auto empty = RefPtr<GInputStream>::adopt(g_memory_input_stream_new());
    finish_with_status(request, 404, empty.get(), 0, nullptr);
    return;
  }
  // The size is taken before the bytes are moved out of the asset.
  const auto size = static_cast<gint64>(asset->bytes.size());
  // The bytes move to the heap so the GBytes can point into them without a copy; its free function
  // deletes them when the last reference goes, which may be after serve returns.
  auto* owned = new Bytes(std::move(asset->bytes));
  auto bytes = Owned<GBytes, g_bytes_unref>::adopt(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned));
  auto stream = RefPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  finish_with_status(request, 200, stream.get(), size, asset->content_type.c_str());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const EmbeddedAssetTable& assets) {
  webkit_web_context_register_uri_scheme(
      context, kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer table) {
        // Every request is finished exactly once, whatever happens while serving it.
        try {
          serve(request, *static_cast<const EmbeddedAssetTable*>(table));
        } catch (const std::exception& e) {
          ErrorSlot error;
          g_set_error(error.out(), G_IO_ERROR, G_IO_ERROR_FAILED, "%s", e.what());
          webkit_uri_scheme_request_finish_error(request, const_cast<GError*>(error.get()));
        }
      },
      const_cast<EmbeddedAssetTable*>(&assets), nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace shell
