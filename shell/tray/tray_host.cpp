/*
 * Follows whether a tray host is registered by reading the watcher's
 * IsStatusNotifierHostRegistered property over D-Bus. It asks again whenever the watcher signals
 * or its bus name changes owner. Only one question is outstanding at a time: each ask cancels the
 * previous one through pending_. Answers arrive in on_answer, which feeds set(); set() records the
 * first answer silently and calls the change handler only on later changes.
 */
#include "shell/tray/tray_host.h"

#include <cstdio>

namespace shell {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kAnswerTimeoutMs = 5000;

}  // namespace

TrayHostWatch::TrayHostWatch() {
  bus_ = RefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // Without a session bus nothing is subscribed and no question is asked, so the icons stay "not
  // shown"; the destructor checks bus_ for the same reason.
  if (!bus_) return;
  // The watcher's name is the arg0 filter, so only ownership changes of that name arrive.
  owner_changes_ =
      g_dbus_connection_signal_subscribe(bus_.get(), "org.freedesktop.DBus", "org.freedesktop.DBus",
                                         "NameOwnerChanged", "/org/freedesktop/DBus", kWatcherName,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, this, nullptr);
  // StatusNotifierHostRegistered and -Unregistered, and PropertiesChanged
  // where a watcher sends it: each is a reason to ask again.
  watcher_signals_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kWatcherName, nullptr, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_watcher_signal, this, nullptr);
  ask();
}

TrayHostWatch::~TrayHostWatch() {
  // Cancelling makes the reply arrive as cancelled, so on_answer returns before touching this
  // destroyed watch.
  if (pending_) g_cancellable_cancel(pending_.get());
  if (!bus_) return;
  g_dbus_connection_signal_unsubscribe(bus_.get(), watcher_signals_);
  g_dbus_connection_signal_unsubscribe(bus_.get(), owner_changes_);
}

void TrayHostWatch::ask() {
  // An older question still in flight is cancelled, so its late answer cannot overwrite a newer
  // one.
  if (pending_) g_cancellable_cancel(pending_.get());
  pending_ = RefPtr<GCancellable>::adopt(g_cancellable_new());
  g_dbus_connection_call(
      bus_.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerTimeoutMs, pending_.get(), on_answer, this);
}

void TrayHostWatch::on_answer(GObject* bus, GAsyncResult* result, gpointer self) {
  ErrorSlot error;
  auto reply = RefPtr<GVariant, g_variant_ref, g_variant_unref>::adopt(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  // A cancelled question may belong to a watch that is gone.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* watch = static_cast<TrayHostWatch*>(self);
  bool shown = false;
  // Any failure other than cancellation, such as a timeout or no owner of the name, leaves reply
  // null and counts as "not shown".
  if (reply) {
    auto value = RefPtr<GVariant, g_variant_ref, g_variant_unref>::adopt(
        g_variant_get_child_value(reply.get(), 0));
    auto inner =
        RefPtr<GVariant, g_variant_ref, g_variant_unref>::adopt(g_variant_get_variant(value.get()));
    // The property comes as a variant inside the reply tuple; a value that is not a boolean counts
    // as false.
    shown = g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN) &&
            g_variant_get_boolean(inner.get());
  }
  watch->set(shown);
}

void TrayHostWatch::on_owner_changed(GDBusConnection*, const char*, const char*, const char*,
                                     const char*, GVariant* parameters, gpointer self) {
  auto* watch = static_cast<TrayHostWatch*>(self);
  const char* new_owner = "";
  g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
  // An empty new owner means the watcher left the bus; the pending question can no longer be
  // answered, so it is cancelled and the icons are taken as gone at once.
  if (*new_owner) {
    watch->ask();
  } else {
    if (watch->pending_) g_cancellable_cancel(watch->pending_.get());
    watch->set(false);
  }
}

void TrayHostWatch::on_watcher_signal(GDBusConnection*, const char*, const char*, const char*,
                                      const char*, GVariant*, gpointer self) {
  static_cast<TrayHostWatch*>(self)->ask();
}

void TrayHostWatch::set(bool shown) {
  const bool first_answer = !answered_;
  answered_ = true;
  if (shown == shown_) return;
  shown_ = shown;
  // The first answer only sets the starting state. For example, answers false then true call the
  // handler once, with true; answers true then true never call it.
  if (first_answer || !on_change_) return;
  try {
    // This runs from a GLib callback, so an exception is reported on stderr and not let out.
    on_change_(shown);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "following the tray failed: %s\n", e.what());
  }
}

}  // namespace shell
