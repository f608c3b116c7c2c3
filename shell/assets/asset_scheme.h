// Serves the embedded page on the application's own URI scheme.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/assets/embedded_asset_table.h"

namespace shell {

inline constexpr const char* kAppScheme = "quenby";
inline constexpr const char* kAppHost = "localhost";

// "quenby://localhost" followed by `path`.
std::string app_url(std::string_view path);
// Whether `url` lies on the application's own origin.
bool is_app_origin(std::string_view url);

// Registers the scheme on `context`; the table must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const EmbeddedAssetTable& assets);

}  // namespace shell
