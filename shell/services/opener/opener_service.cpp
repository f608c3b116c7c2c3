/*
 * Opens URLs for the page with the desktop's default handler, but only those admitted by the
 * "opener" scope of the calling grants. With link opening on, it also injects the page script for
 * clicked links.
 */
#include "shell/services/opener/opener_service.h"

#include <gio/gio.h>

#include "shell/core/handle.h"
#include "shell/scope/url/opener_scope.h"

namespace shell {
namespace {

constexpr const char kPageLinksSource[] =
#include "generated/page_links.js.inc"
    ;

// Only scope items with a text "url" member count; any other item is skipped.
std::vector<std::string> url_values(const std::vector<acl::ScopeItem>& items) {
  std::vector<std::string> urls;
  for (const auto& item : items) {
    if (auto url = item.text_member("url")) urls.emplace_back(*url);
  }
  return urls;
}

// Opens `url` with the desktop's handler for its scheme, when the opener's
// scope admits it.
void open_url(Invocation& call, const std::string& url) {
  // The scope is computed for each call from that call's grants, so different callers can be
  // admitted differently.
  const auto scope = call.context->authority->scope_for_call("opener", call.grants);
  // An admission failure rejects before anything is launched, naming the URL.
  if (!url::OpenerScope(url_values(scope.allow), url_values(scope.deny)).admits(url)) {
    return call.responder.reject("Not allowed to open url " + url);
  }
  ErrorSlot error;
  // A launch failure rejects with GIO's own message appended.
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out())) {
    return call.responder.reject("Failed to open url " + url + ": " + error.message());
  }
  call.responder.resolve(nullptr);
}

}  // namespace

OpenerService::OpenerService(bool open_clicked_links)
    : Service("opener"), open_links_(open_clicked_links) {
  add_command("open_url", params<std::string>("url"), open_url);
}

std::optional<std::string> OpenerService::init_script() const {
  // With link opening off, no script is injected at all.
  if (!open_links_) return std::nullopt;
  return page_script(kPageLinksSource);
}

}  // namespace shell
