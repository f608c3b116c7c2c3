// Serves the embedded page on the application's own URI scheme.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/assets/app_origin.h"
#include "shell/assets/embedded_asset_table.h"

namespace shell {

// Registers the scheme on `context`; the table must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const EmbeddedAssetTable& assets);

}  // namespace shell
