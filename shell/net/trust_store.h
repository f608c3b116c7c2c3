// The certificate authorities that the native side's TLS connections trust.
#pragma once

#include <memory>
#include <string>

#include "shell/core/expected.h"

typedef struct x509_store_st X509_STORE;

namespace shell::net {

class TrustStore {
 public:
  // OpenSSL's root certificates: its default file and folder, or the file and
  // folders named by SSL_CERT_FILE and SSL_CERT_DIR when they are set.
  static TrustStore system();
  // Only the authorities in one PEM file.
  static Expected<TrustStore> from_pem_file(const std::string& path);

  // Shared by every connection that uses this store; OpenSSL locks its own lookups.
  X509_STORE* store() const { return store_.get(); }

 private:
  explicit TrustStore(std::shared_ptr<X509_STORE> store) : store_(std::move(store)) {}
  std::shared_ptr<X509_STORE> store_;
};

}  // namespace shell::net
