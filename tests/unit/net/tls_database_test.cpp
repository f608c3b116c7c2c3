/*
 * Checks the GTlsDatabase made from a TrustStore by verifying the test authority's certificate
 * chains against it and reading back the GTlsCertificateFlags. verify loads a chain from a PEM
 * file, names the host as the expected identity and asks for server authentication; zero flags
 * mean the chain is accepted. Cases cover host mismatch, a missing intermediate, weak or broken
 * chains, and system trust taken from SSL_CERT_FILE and SSL_CERT_DIR.
 */
#include "shell/net/tls_database.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_authority.h"

namespace shell::net {
namespace {

namespace fs = std::filesystem;

using quenby::testing::TestAuthority;

// Sets an environment variable for one scope.
class ScopedVariable {
 public:
  // Any earlier value is saved so the destructor can restore it, or unset the variable if there
  // was none.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard, as the string literals passed
  // here do.
  const char* name_;
  std::optional<std::string> previous_;
};

GTlsCertificateFlags verify(const TrustStore& trust, const std::string& chain_file,
                            const char* host) {
  // A new database for each call, built from the trust store as passed.
  const auto database = make_tls_database(trust);
  ErrorSlot error;
  auto chain = RefPtr<GTlsCertificate>::adopt(
      g_tls_certificate_new_from_file(chain_file.c_str(), error.out()));
  EXPECT_TRUE(chain) << error.message();
  auto identity = RefPtr<GSocketConnectable>::adopt(g_network_address_new(host, 443));
  // No interaction and no cancellable: verification runs synchronously and returns the flags
  // directly.
  return g_tls_database_verify_chain(database.get(), chain.get(),
                                     G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(),
                                     nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
}

TEST(TlsDatabase, VerifiesTheChainAndTheHostAgainstTheTrustedAuthorities) {
  const TestAuthority authority;
  const auto test_root = TrustStore::from_pem_file(authority.file("root.pem"));
  ASSERT_TRUE(test_root) << test_root.error();
  const std::string chain = authority.file("server-chain.pem");
  struct Case {
    const TrustStore& trust;
    std::string chain_file;
    const char* host;
    GTlsCertificateFlags flags;
  };
  const TrustStore system = TrustStore::system();
  const Case cases[] = {
      {*test_root, chain, "127.0.0.1", GTlsCertificateFlags(0)},
      {*test_root, chain, "localhost", GTlsCertificateFlags(0)},
      {*test_root, chain, "127.0.0.2", G_TLS_CERTIFICATE_BAD_IDENTITY},
      {*test_root, chain, "releases.quenby.example", G_TLS_CERTIFICATE_BAD_IDENTITY},
      // Without the intermediate the server's certificate leads to no trusted root.
      {*test_root, authority.file("server.pem"), "127.0.0.1", G_TLS_CERTIFICATE_UNKNOWN_CA},
      // The system's authorities do not know the test's.
      {system, chain, "127.0.0.1", G_TLS_CERTIFICATE_UNKNOWN_CA},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify(c.trust, c.chain_file, c.host), c.flags) << c.chain_file << " " << c.host;
  }
  // A file that does not exist yields no trust store.
  EXPECT_FALSE(TrustStore::from_pem_file(authority.file("missing.pem")));
}

// Each kind of certificate chain that make-refused-certificates.sh makes, and
// why it is refused. The first four pass a plain `openssl verify`, but not
// `openssl verify -auth_level 2`, as browsers refuse them.
TEST(TlsDatabase, RefusesWeakAndBrokenChains) {
  const TestAuthority authority;
  // Writes the refused chains beside the authority's files as <kind>-chain.pem.
  authority.add_refused_certificates();
  const auto test_root = TrustStore::from_pem_file(authority.file("root.pem"));
  ASSERT_TRUE(test_root) << test_root.error();
  const std::pair<std::string, GTlsCertificateFlags> cases[] = {
      {"rsa-1024", G_TLS_CERTIFICATE_INSECURE},
      {"rsa-1024-issuer", G_TLS_CERTIFICATE_INSECURE},
      {"sha1", G_TLS_CERTIFICATE_INSECURE},
      {"self-signed", G_TLS_CERTIFICATE_UNKNOWN_CA},
      {"untrusted", G_TLS_CERTIFICATE_UNKNOWN_CA},
      {"other-name", G_TLS_CERTIFICATE_BAD_IDENTITY},
      {"expired", G_TLS_CERTIFICATE_EXPIRED},
      {"not-yet-valid", G_TLS_CERTIFICATE_NOT_ACTIVATED},
      {"leaf-as-issuer", G_TLS_CERTIFICATE_UNKNOWN_CA},
      {"path-length", G_TLS_CERTIFICATE_GENERIC_ERROR},
  };
  for (const auto& [kind, flags] : cases) {
    EXPECT_EQ(verify(*test_root, authority.file(kind + "-chain.pem"), "127.0.0.1"), flags) << kind;
  }
}

// A TrustStore::system() made inside each scope follows that scope's variables.
TEST(TlsDatabase, SystemTrustHonoursSslCertFileAndSslCertDir) {
  const TestAuthority authority;
  const std::string chain = authority.file("server-chain.pem");
  {
    const ScopedVariable file("SSL_CERT_FILE", authority.file("root.pem"));
    EXPECT_EQ(verify(TrustStore::system(), chain, "127.0.0.1"), GTlsCertificateFlags(0));
  }
  {
    const quenby::testing::TemporaryDirectory hashed;
    fs::copy_file(authority.file("root.pem"), hashed / "root.pem");
    // openssl rehash creates the hash-named links OpenSSL looks up in a certificate directory; a
    // bare root.pem there would not be found.
    ASSERT_EQ(std::system(("openssl rehash '" + hashed.path() + "'").c_str()), 0);
    const ScopedVariable dir("SSL_CERT_DIR", hashed.path());
    // SSL_CERT_FILE names a file that does not exist, so only the directory can supply the root.
    const ScopedVariable no_file("SSL_CERT_FILE", hashed / "none.pem");
    EXPECT_EQ(verify(TrustStore::system(), chain, "127.0.0.1"), GTlsCertificateFlags(0));
  }
}

}  // namespace
}  // namespace shell::net
