// The oldest TLS that the native side's HTTPS requests accept: 1.2, the floor
// that browsers keep. GIO lets no one set the lowest version that its TLS
// backend negotiates (GnuTLS's default still offers 1.0 and 1.1), so each
// connection made for a request is looked at once its handshake is done, and
// the request ends there, before anything has been sent on it.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "shell/core/handle.h"

typedef struct _SoupMessage SoupMessage;

namespace shell::net {

class TlsVersionFloor {
 public:
  // Watches the connections made for `message`, which is to be sent with
  // `cancellable()`: it is cancelled when `parent` is (when one is given), and
  // when a connection speaks a TLS older than 1.2.
  explicit TlsVersionFloor(SoupMessage* message, GCancellable* parent = nullptr);
  ~TlsVersionFloor();
  TlsVersionFloor(const TlsVersionFloor&) = delete;
  TlsVersionFloor& operator=(const TlsVersionFloor&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }
  // Why the request was ended, when a connection was refused.
  const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  static void on_network_event(SoupMessage* message, GSocketClientEvent event,
                               GIOStream* connection, gpointer self);

  RefPtr<SoupMessage> message_;
  RefPtr<GCancellable> cancellable_;
  GCancellable* parent_;
  gulong parent_link_ = 0;
  gulong handler_ = 0;
  std::optional<std::string> refusal_;
};

}  // namespace shell::net
