/*
 * Connects one web view to the channel store. Each committed load opens a fresh document whose
 * wake schedules a delivery on the main thread, and destroying the view closes the page. A
 * delivery takes the channel's batch and passes it as JSON text to the bridge's drain. When that
 * script call finishes, it reports `delivered` and delivers again if more messages came meanwhile.
 * Store and view are held weakly, so pending callbacks never keep either alive.
 */
#include "shell/ipc/page_channels.h"

#include "shell/core/handle.h"
#include "shell/core/main_thread.h"
#include "shell/ipc/transport.h"

namespace shell {
namespace {

// Each signal connection gets its own heap copy, which forget_link frees when the connection goes.
struct PageLink {
  std::weak_ptr<ChannelStore> store;
  std::string label;
  WeakRef<WebKitWebView> view;
};

struct Delivery {
  std::weak_ptr<ChannelStore> store;
  WeakRef<WebKitWebView> view;
  ChannelAddress address;
};

void deliver(Delivery delivery);

void on_batch_handled(GObject* view, GAsyncResult* result, gpointer data) {
  // Owning `data` here frees the Delivery made in deliver on every path; a following delivery gets
  // a moved copy.
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  // A page that failed to handle the batch (or is gone) still ends this delivery.
  auto value = RefPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(view), result, nullptr));
  auto store = delivery->store.lock();
  // A true result means messages arrived while the page handled this batch, so the loop goes on.
  if (store && store->delivered(delivery->address)) deliver(std::move(*delivery));
}

// Hands the channel's batch to the page's bridge, on the GUI thread; the next
// batch waits until the page has handled this one.
void deliver(Delivery delivery) {
  auto store = delivery.store.lock();
  auto view = delivery.view.lock();
  // With the store or view gone, nothing is taken and no script runs.
  if (!store || !view) return;
  const auto batch = store->take_batch(delivery.address)
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  // JavaScript numbers are doubles, so the channel id travels as GVariant type "d".
  g_variant_dict_insert(&args, "id", "d", static_cast<double>(delivery.address.channel));
  g_variant_dict_insert(&args, "batch", "s", batch.c_str());
  // The dictionary keys "id" and "batch" become the function's parameters of those names.
  const std::string body = std::string("return window.") + kPageIpcObject + ".drain(id, batch);";
  webkit_web_view_call_async_javascript_function(
      view.get(), body.c_str(), -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      on_batch_handled, new Delivery(std::move(delivery)));
}

void open_document(const PageLink& link) {
  auto store = link.store.lock();
  if (!store) return;
  store->open_document(
      link.label, [store = link.store, view = link.view](const ChannelAddress& address) {
        // Wakes come on the pushing thread; the batch is taken and handed on only on the main
        // thread.
        run_on_main_thread([delivery = Delivery{store, view, address}] { deliver(delivery); });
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
                          // Only a commit starts a new document, so only it ends the previous
                          // channels.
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
