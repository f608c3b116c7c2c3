// A root and an intermediate authority and a server certificate for
// 127.0.0.1 and localhost, made with openssl for one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/temporary_directory.h"

namespace quenby::testing {

class TestAuthority {
 public:
  TestAuthority() {
    const std::string command = std::string("bash '") + QUENBY_TEST_SUPPORT_DIR +
                                "/make-test-certificates.sh' '" + dir_.path() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  // root.pem, server.key, server.pem or server-chain.pem; after
  // add_refused_certificates() also KIND.key and KIND-chain.pem of each kind
  // that make-refused-certificates.sh names.
  std::string file(const std::string& name) const { return dir_ / name; }
  void add_refused_certificates() const {
    const std::string command = std::string("bash '") + QUENBY_TEST_SUPPORT_DIR +
                                "/make-refused-certificates.sh' '" + dir_.path() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  const std::string& folder() const { return dir_.path(); }

 private:
  TemporaryDirectory dir_;
};

}  // namespace quenby::testing
