// The web view's side of the channel store: which document a page shows, and
// how the page is woken to take its messages.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/ipc/channels.h"

namespace shell {

// From now on every document that `view` commits gets fresh channels in
// `store` under `label`, and destroying the view ends them. A wake calls the
// page bridge's drain for the channel, on the GUI thread.
void carry_page_channels(const std::shared_ptr<ChannelStore>& store, const std::string& label,
                         WebKitWebView* view);

}  // namespace shell
