#include "shell/net/tls_version_floor.h"

#include <libsoup/soup.h>

namespace shell::net {
namespace {

const char* version_name(GTlsProtocolVersion version) {
  switch (version) {
    case G_TLS_PROTOCOL_VERSION_SSL_3_0:
      return "SSL 3.0";
    case G_TLS_PROTOCOL_VERSION_TLS_1_0:
      return "TLS 1.0";
    case G_TLS_PROTOCOL_VERSION_TLS_1_1:
      return "TLS 1.1";
    default:
      return "a TLS version that the TLS library does not name";
  }
}

}  // namespace

TlsVersionFloor::TlsVersionFloor(SoupMessage* message, GCancellable* parent)
    : message_(RefPtr<SoupMessage>::retain(message)),
      cancellable_(RefPtr<GCancellable>::adopt(g_cancellable_new())),
      parent_(parent) {
  if (parent_) {
    // Runs at once when the parent is already cancelled, and then links nothing.
    parent_link_ = g_cancellable_connect(parent_, G_CALLBACK(+[](GCancellable*, gpointer child) {
                                           g_cancellable_cancel(static_cast<GCancellable*>(child));
                                         }),
                                         cancellable_.get(), nullptr);
  }
  // libsoup tells a message of the connections made for it, not of one it is
  // sent on again: every connection it uses was looked at when it was made.
  handler_ = g_signal_connect(message, "network-event", G_CALLBACK(on_network_event), this);
}

TlsVersionFloor::~TlsVersionFloor() {
  g_signal_handler_disconnect(message_.get(), handler_);
  if (parent_) g_cancellable_disconnect(parent_, parent_link_);
}

void TlsVersionFloor::on_network_event(SoupMessage*, GSocketClientEvent event,
                                       GIOStream* connection, gpointer data) {
  if (event != G_SOCKET_CLIENT_TLS_HANDSHAKED || !G_IS_TLS_CONNECTION(connection)) return;
  auto* self = static_cast<TlsVersionFloor*>(data);
  const GTlsProtocolVersion version =
      g_tls_connection_get_protocol_version(G_TLS_CONNECTION(connection));
  if (version >= G_TLS_PROTOCOL_VERSION_TLS_1_2) return;
  self->refusal_ = std::string("refused a connection that speaks ") + version_name(version) +
                   ": TLS 1.2 or later is required";
  g_cancellable_cancel(self->cancellable_.get());
}

}  // namespace shell::net
