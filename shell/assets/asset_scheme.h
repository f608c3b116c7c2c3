// Serves the embedded page on the application's own URI scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

#include "shell/assets/app_origin.h"
#include "shell/assets/embedded_asset_table.h"
#include "shell/ipc/answer_pickup.h"

namespace shell {

// Registers the scheme on `context`; the table must outlive the context. The
// scheme also serves, under kAnswerPathPrefix, the answers held in `answers`.
void register_asset_scheme(WebKitWebContext* context, const EmbeddedAssetTable& assets,
                           std::shared_ptr<AnswerPickup> answers);

// Whether a request for a held answer may be served: a GET, made by a page of
// the program's own origin (`page_uri`, the web view's), and not on behalf of
// another origin (`origin_header`, null when the request carries none).
bool may_serve_held_answer(std::string_view method, std::string_view page_uri,
                           const char* origin_header);

}  // namespace shell
