// What keeps the bridge to the program's own page: the scripts that carry it
// go only into the top frame of a page of the application's origin, and the
// web view loads no page and no frame from anywhere else. WebKit does not tell
// which frame sent a script message, so the second is what makes every call
// come from the program's own top frame.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "shell/core/handle.h"

namespace shell {

// Adds `source` to the top frame of each page of the application's origin,
// before the page's own script; pages and frames of any other origin get none of it.
void add_own_page_script(WebKitUserContentManager* content, const std::string& source);

// Whether the web view may load `uri` into its page or into a frame of it:
// the application's own origin, and the empty documents a page makes itself.
bool may_load_in_page(std::string_view uri);

// Refuses, in `view`, every navigation that `may_load_in_page` does not
// admit, of the page and of its frames alike, before anything is requested.
// Links to the web open in the desktop's browser through the opener's link
// handling, not in the window.
SignalConnection confine_to_own_origin(WebKitWebView* view);

}  // namespace shell
