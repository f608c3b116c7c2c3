#include "shell/ipc/page_channels.h"

#include "shell/core/handle.h"
#include "shell/core/main_thread.h"
#include "shell/ipc/transport.h"

namespace shell {
namespace {

struct PageLink {
  std::weak_ptr<ChannelStore> store;
  std::string label;
  WeakRef<WebKitWebView> view;
};

void ask_page_to_drain(WebKitWebView* view, std::uint64_t channel) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "id", "d", static_cast<double>(channel));
  const std::string body = std::string("window.") + kPageIpcObject + ".drain(id);";
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, g_variant_dict_end(&args),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

void open_document(const PageLink& link) {
  auto store = link.store.lock();
  if (!store) return;
  store->open_document(link.label, [view = link.view](std::uint64_t channel) {
    run_on_main_thread([view, channel] {
      if (auto page = view.lock()) ask_page_to_drain(page.get(), channel);
    });
  });
}

void forget_link(gpointer link, GClosure*) {
  delete static_cast<PageLink*>(link);
}

}  // namespace

void carry_page_channels(const std::shared_ptr<ChannelStore>& store, const std::string& label,
                         WebKitWebView* view) {
  const PageLink link{store, label, WeakRef<WebKitWebView>(view)};
  open_document(link);
  // Same-document navigations (a fragment, history.pushState) commit nothing
  // and keep their channels.
  g_signal_connect_data(view, "load-changed",
                        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                          if (event == WEBKIT_LOAD_COMMITTED)
                            open_document(*static_cast<PageLink*>(data));
                        }),
                        new PageLink(link), forget_link, GConnectFlags{});
  g_signal_connect_data(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          const auto& page = *static_cast<PageLink*>(data);
                          if (auto channels = page.store.lock()) channels->close_page(page.label);
                        }),
                        new PageLink(link), forget_link, GConnectFlags{});
}

}  // namespace shell
