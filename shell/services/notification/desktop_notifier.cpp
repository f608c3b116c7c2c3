/*
 * Sends desktop notifications by calling Notify on the freedesktop notification server over one
 * shared session-bus connection. The first send starts an asynchronous g_bus_get, and sends made
 * meanwhile queue in `SessionBus::waiting`. `on_session_bus` then issues their calls in queue
 * order, or fails each one with the connection error. Each notification travels as a
 * heap-allocated PendingNotification whose ownership passes to the D-Bus call and back to
 * `on_notify_reply`, which reports its outcome. A connection found closed is dropped on the next
 * send, so a new one is made.
 */
#include "shell/services/notification/desktop_notifier.h"

#include <gio/gio.h>

#include <deque>
#include <memory>
#include <utility>

#include "shell/core/handle.h"

namespace shell {
namespace {

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kServerInterface = "org.freedesktop.Notifications";
// The server decides how long the notification stays.
constexpr gint32 kServerDefaultTimeout = -1;
// A server that never answers yields an error outcome after ten seconds rather than a call left
// hanging.
constexpr gint kCallTimeoutMs = 10000;

struct PendingNotification {
  DesktopNotification notification;
  NotificationOutcome outcome;

  // `outcome` may be empty (the default argument), in which case the result is simply dropped.
  void finish(std::optional<std::string> error) const {
    if (outcome) outcome(std::move(error));
  }
};

// Sends no actions and no hints, and a replaces_id of 0, so each call asks for a new notification
// rather than replacing an earlier one. The floating GVariant is consumed by
// g_dbus_connection_call.
GVariant* notify_arguments(const DesktopNotification& n) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
  return g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, "", n.summary.c_str(),
                       n.body.c_str(), &actions, &hints, kServerDefaultTimeout);
}

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the ownership released in call_notify, so the notification is freed when this
  // callback returns.
  std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
  ErrorSlot error;
  auto reply = RefPtr<GVariant, g_variant_ref, g_variant_unref>::adopt(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  if (!reply) {
    // Strips the remote-error prefix that GDBus puts in front of server errors, so the outcome
    // carries the server's own message.
    g_dbus_error_strip_remote_error(*error.out());
    return pending->finish(std::string(error.message()));
  }
  pending->finish(std::nullopt);
}

void call_notify(GDBusConnection* bus, std::unique_ptr<PendingNotification> pending) {
  GVariant* arguments = notify_arguments(pending->notification);
  // Auto-start stays on: many desktops start their server on its first call.
  g_dbus_connection_call(bus, kServerName, kServerPath, kServerInterface, "Notify", arguments,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                         on_notify_reply, pending.release());
}

// Calls on one connection reach the server in the order they were made; the
// notifications sent while that connection is still being made wait for it, in order.
struct SessionBus {
  RefPtr<GDBusConnection> connection;
  bool connecting = false;
  std::deque<std::unique_ptr<PendingNotification>> waiting;
};

SessionBus& session_bus() {
  // A function-local static: one connection and one queue for every send, made on first use; the
  // GUI-thread-only rule means no locking.
  static SessionBus bus;
  return bus;
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer) {
  SessionBus& bus = session_bus();
  // Cleared before dispatch, so a later send either uses the new connection or, if it failed,
  // starts a fresh attempt.
  bus.connecting = false;
  ErrorSlot error;
  bus.connection = RefPtr<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
  // The queue is emptied before dispatching, so nothing queued during these calls is lost or
  // handled twice.
  auto waiting = std::exchange(bus.waiting, {});
  for (auto& pending : waiting) {
    if (bus.connection) {
      call_notify(bus.connection.get(), std::move(pending));
    } else {
      // Every waiting notification gets the error, and the connection stays empty, so the next
      // send tries to connect again.
      pending->finish("no session bus: " + std::string(error.message()));
    }
  }
}

}  // namespace

void send_desktop_notification(DesktopNotification notification, NotificationOutcome outcome) {
  auto pending = std::make_unique<PendingNotification>(std::move(notification), std::move(outcome));
  SessionBus& bus = session_bus();
  // A closed connection is forgotten so that this send reconnects instead of calling on a dead
  // bus.
  if (bus.connection && g_dbus_connection_is_closed(bus.connection.get())) bus.connection = {};
  if (bus.connection) return call_notify(bus.connection.get(), std::move(pending));
  bus.waiting.push_back(std::move(pending));
  // Only one g_bus_get runs at a time; later sends just join the queue and keep their order.
  if (bus.connecting) return;
  bus.connecting = true;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, nullptr);
}

}  // namespace shell
