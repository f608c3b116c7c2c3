/*
 * Makes a GIO certificate database whose verification runs in OpenSSL against an X509_STORE taken
 * from a TrustStore. make_tls_database takes a reference on the store and keeps it in the
 * instance; finalize releases it. When GIO asks to verify a peer, verify_chain converts the GIO
 * certificate and its issuer links to X509 objects, lets OpenSSL build and check a chain with the
 * server or client purpose, the authentication level and the expected host name or IP address, and
 * maps the first failure to one GTlsCertificateFlags value. The look-up and handle methods return
 * nothing, so chains come only from the peer and the store.
 */
#include "shell/net/tls_database.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

namespace {

// GObject instance layout: the parent must come first so that casts between this struct and
// GTlsDatabase hold; `store` is a reference owned by the instance and released in finalize.
struct QuenbyTlsDatabase {
  GTlsDatabase parent_instance;
  X509_STORE* store;
};

struct QuenbyTlsDatabaseClass {
  GTlsDatabaseClass parent_class;
};

}  // namespace

// Generates quenby_tls_database_get_type and quenby_tls_database_parent_class, and expects the
// class_init and init functions below.
G_DEFINE_TYPE(QuenbyTlsDatabase, quenby_tls_database, G_TYPE_TLS_DATABASE)

namespace {

// The strength that browsers ask of a chain, and `openssl verify -auth_level 2`:
// 112 bits of security, so no RSA, DSA or DH key under 2048 bits, no elliptic
// curve under 224 bits, and no signature by SHA-1 or MD5 (the authority's own
// self-signature aside, which nothing relies on).
constexpr int kAuthenticationLevel = 2;

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

struct X509StackDeleter {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509Stack = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;

// Returns null when the certificate has no DER bytes or they fail to parse; g_object_get hands
// back its own reference to the byte array, which is dropped once d2i_X509 has read it.
X509Ptr to_x509(GTlsCertificate* certificate) {
  GByteArray* der = nullptr;
  g_object_get(certificate, "certificate", &der, nullptr);
  if (!der) return X509Ptr(nullptr, X509_free);
  const unsigned char* data = der->data;
  X509Ptr x509(d2i_X509(nullptr, &data, static_cast<long>(der->len)), X509_free);
  g_byte_array_unref(der);
  return x509;
}

// The host name or address that the peer's certificate must name.
std::string expected_identity(GSocketConnectable* identity) {
  // An empty result means verify_chain sets no host or address check on the chain.
  if (!identity) return {};
  if (G_IS_NETWORK_ADDRESS(identity)) {
    return g_network_address_get_hostname(G_NETWORK_ADDRESS(identity));
  }
  if (G_IS_NETWORK_SERVICE(identity)) {
    return g_network_service_get_domain(G_NETWORK_SERVICE(identity));
  }
  if (G_IS_INET_SOCKET_ADDRESS(identity)) {
    GInetAddress* address = g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(identity));
    const shell::OwnedString text = shell::OwnedString::adopt(g_inet_address_to_string(address));
    return text.get();
  }
  return {};
}

// Turns the one OpenSSL verification error into the closest GIO flag: an expired certificate gives
// EXPIRED, a key under the authentication level gives INSECURE, a missing or self-signed authority
// gives UNKNOWN_CA, and any error not listed gives GENERIC_ERROR.
GTlsCertificateFlags flags_for(int x509_error) {
  switch (x509_error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return G_TLS_CERTIFICATE_NOT_ACTIVATED;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return G_TLS_CERTIFICATE_EXPIRED;
    case X509_V_ERR_CERT_REVOKED:
      return G_TLS_CERTIFICATE_REVOKED;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return G_TLS_CERTIFICATE_BAD_IDENTITY;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return G_TLS_CERTIFICATE_UNKNOWN_CA;
    case X509_V_ERR_CA_MD_TOO_WEAK:
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
      return G_TLS_CERTIFICATE_INSECURE;
    default:
      return G_TLS_CERTIFICATE_GENERIC_ERROR;
  }
}

GTlsCertificateFlags verify_chain(GTlsDatabase* database, GTlsCertificate* chain,
                                  const gchar* purpose, GSocketConnectable* identity,
                                  GTlsInteraction*, GTlsDatabaseVerifyFlags,
                                  GCancellable* cancellable, GError** error) {
  // Cancellation is looked at once, before any work; a cancelled call sets `error` and returns the
  // generic flag.
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) {
    return G_TLS_CERTIFICATE_GENERIC_ERROR;
  }
  X509Ptr leaf = to_x509(chain);
  // A leaf that cannot be read fails with the generic flag and without setting `error`.
  if (!leaf) return G_TLS_CERTIFICATE_GENERIC_ERROR;
  X509Stack presented(sk_X509_new_null());
  // Follows GIO's issuer links from the leaf upward; each certificate that parses goes into the
  // untrusted stack, whose deleter frees them, and one that fails to parse is left out.
  for (GTlsCertificate* c = g_tls_certificate_get_issuer(chain); c;
       c = g_tls_certificate_get_issuer(c)) {
    if (X509Ptr issuer = to_x509(c)) sk_X509_push(presented.get(), issuer.release());
  }

  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          X509_STORE_CTX_free);
  // The cast holds because this function is installed only on this type's class, whose instance
  // begins with its GTlsDatabase parent.
  auto* self = reinterpret_cast<QuenbyTlsDatabase*>(database);
  if (!context ||
      X509_STORE_CTX_init(context.get(), self->store, leaf.get(), presented.get()) != 1) {
    return G_TLS_CERTIFICATE_GENERIC_ERROR;
  }
  // Any purpose other than authenticating a server, including a null one, checks the chain for
  // client use.
  const bool server = g_strcmp0(purpose, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER) == 0;
  X509_STORE_CTX_set_purpose(context.get(),
                             server ? X509_PURPOSE_SSL_SERVER : X509_PURPOSE_SSL_CLIENT);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  X509_VERIFY_PARAM_set_auth_level(param, kAuthenticationLevel);
  const std::string host = expected_identity(identity);
  if (!host.empty()) {
    // An IP literal is matched against the certificate's IP address entries, a name against its
    // DNS names; mixing them up would refuse a valid certificate.
    if (g_hostname_is_ip_address(host.c_str())) {
      X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
      X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    }
  }
  // Success is the empty flag set; otherwise the context's error is mapped by flags_for.
  if (X509_verify_cert(context.get()) == 1) return GTlsCertificateFlags(0);
  return flags_for(X509_STORE_CTX_get_error(context.get()));
}

// Chains are built from what the peer presents and from the store, so the
// look-ups that GIO offers for building them find nothing here.
GTlsCertificate* lookup_issuer(GTlsDatabase*, GTlsCertificate*, GTlsInteraction*,
                               GTlsDatabaseLookupFlags, GCancellable*, GError**) {
  return nullptr;
}

GList* lookup_issued_by(GTlsDatabase*, GByteArray*, GTlsInteraction*, GTlsDatabaseLookupFlags,
                        GCancellable*, GError**) {
  return nullptr;
}

gchar* create_handle(GTlsDatabase*, GTlsCertificate*) {
  return nullptr;
}

GTlsCertificate* lookup_for_handle(GTlsDatabase*, const gchar*, GTlsInteraction*,
                                   GTlsDatabaseLookupFlags, GCancellable*, GError**) {
  return nullptr;
}

}  // namespace

// Drops the store reference taken in make_tls_database before the parent finalizes.
static void quenby_tls_database_finalize(GObject* object) {
  X509_STORE_free(reinterpret_cast<QuenbyTlsDatabase*>(object)->store);
  G_OBJECT_CLASS(quenby_tls_database_parent_class)->finalize(object);
}

static void quenby_tls_database_class_init(QuenbyTlsDatabaseClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = quenby_tls_database_finalize;
  GTlsDatabaseClass* database = G_TLS_DATABASE_CLASS(klass);
  // Only verify_chain does real work; the other slots return nothing.
  database->verify_chain = verify_chain;
  database->lookup_certificate_issuer = lookup_issuer;
  database->lookup_certificates_issued_by = lookup_issued_by;
  database->create_certificate_handle = create_handle;
  database->lookup_certificate_for_handle = lookup_for_handle;
}

static void quenby_tls_database_init(QuenbyTlsDatabase* self) {
  // Stays null until make_tls_database sets it.
  self->store = nullptr;
}

namespace shell::net {

RefPtr<GTlsDatabase> make_tls_database(const TrustStore& trust) {
  auto* database =
      static_cast<QuenbyTlsDatabase*>(g_object_new(quenby_tls_database_get_type(), nullptr));
  // The database keeps its own reference, so the store outlives the TrustStore it came from for as
  // long as the database lives.
  X509_STORE_up_ref(trust.store());
  database->store = trust.store();
  return RefPtr<GTlsDatabase>::adopt(G_TLS_DATABASE(database));
}

}  // namespace shell::net
