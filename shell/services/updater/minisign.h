// Minisign public keys and signatures (Ed25519), and the check of a package
// against them.
//
// A signature file holds four lines:
//   untrusted comment: <text>
//   Base64( algorithm "Ed" or "ED" | key id (8 bytes) | signature (64 bytes) )
//   trusted comment: <text>
//   Base64( global signature (64 bytes) over signature | trusted comment text )
// "Ed" signs the package itself (the legacy form), "ED" signs the BLAKE2b-512
// hash of the package. A public key file holds a comment line and
//   Base64( "Ed" | key id (8 bytes) | public key (32 bytes) ).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/core/expected.h"

namespace shell::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm { legacy, prehashed };

struct Signature {
  Algorithm algorithm = Algorithm::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: a number in upper-case hex digits.
std::string key_id_text(const KeyId& id);

// The text of a public key file.
Expected<PublicKey> parse_public_key(std::string_view file_text);
// The configured form of a key: the Base64 encoding of a public key file's text.
Expected<PublicKey> decode_public_key(std::string_view base64);

// The text of a signature file.
Expected<Signature> parse_signature(std::string_view file_text);
// A signature as an update manifest carries it: the Base64 encoding of the
// signature file's text, or that text itself.
Expected<Signature> decode_signature(std::string_view text);

// Nothing when `data` carries a valid signature by `key`, else the reason.
// The key ids must agree, the trusted comment must carry the global
// signature, and the package must carry the signature.
std::optional<std::string> verify(const PublicKey& key, const Signature& signature,
                                  std::span<const std::uint8_t> data);

}  // namespace shell::minisign
