#include "shell/net/trust_store.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

namespace shell::net {
namespace {

std::shared_ptr<X509_STORE> new_store() {
  return std::shared_ptr<X509_STORE>(X509_STORE_new(), X509_STORE_free);
}

std::string openssl_error_text() {
  char text[256] = "unknown error";
  if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

}  // namespace

TrustStore TrustStore::system() {
  auto store = new_store();
  // Reads SSL_CERT_FILE and SSL_CERT_DIR itself. A missing default file or
  // folder is no error: the store is then empty and every peer is refused.
  X509_STORE_set_default_paths(store.get());
  ERR_clear_error();
  return TrustStore(std::move(store));
}

Expected<TrustStore> TrustStore::from_pem_file(const std::string& path) {
  auto store = new_store();
  if (X509_STORE_load_file(store.get(), path.c_str()) != 1) {
    return Unexpected{"cannot load the certificates of " + path + ": " + openssl_error_text()};
  }
  return TrustStore(std::move(store));
}

}  // namespace shell::net
