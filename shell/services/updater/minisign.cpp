/*
 * Parses minisign public keys and signatures from their line-based text, which may also arrive
 * wrapped in Base64, and checks a package with libsodium's Ed25519. Parsing splits the text into
 * lines, Base64-decodes the key or signature lines, checks exact byte lengths and algorithm tags,
 * and copies the fixed-size fields into the structs. verify then checks, in order, the key ids,
 * the global signature over signature plus trusted comment, and finally the package signature. The
 * package signature covers either the data itself or its BLAKE2b-512 hash.
 */
#include "shell/services/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace shell::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Runs before any libsodium use in verify; a failed initialisation throws instead of returning a
// reason.
void ensure_sodium() {
  // sodium_init is safe to call from any thread, any number of times.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// The text's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // A text ending in '\n' leaves an empty remainder, so no empty last line is added. "a\r\nb"
    // gives "a" and "b".
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // The output buffer is as long as the text, which is always enough, since Base64 decodes to
  // fewer bytes than it reads.
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Text with anything after the last decoded character, such as a trailing space, is refused by
  // the end-pointer check.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// Copies exactly N bytes; every caller passes a substring whose length was already fixed by the
// decoded-size check.
template <std::size_t N>
void copy_bytes(std::string_view from, std::array<std::uint8_t, N>& to) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  // minisign prints the id as a little-endian number, without leading zeros.
  std::uint64_t number = 0;
  // Reads the bytes from last to first, so the first byte ends up least significant. Id bytes 01
  // 02 00 00 00 00 00 00 give 0x0201, printed "201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) number = (number << 8) | *it;
  // 17 characters hold the 16 hex digits of a 64-bit number plus the terminating null.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%llX", static_cast<unsigned long long>(number));
  return digits;
}

Expected<PublicKey> parse_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // Only the first two lines are read; anything after them is ignored.
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return Unexpected{"the public key is not a minisign public key"};
  }
  const auto bytes = base64_decode(lines[1]);
  // 2 tag bytes, 8 key-id bytes and 32 key bytes: 42 bytes in all.
  if (!bytes || bytes->size() != 2 + 8 + 32) {
    return Unexpected{"the public key line is not a minisign key"};
  }
  if (bytes->substr(0, 2) != "Ed") return Unexpected{"the public key is not an Ed25519 key"};
  PublicKey key;
  copy_bytes(std::string_view(*bytes).substr(2, 8), key.key_id);
  copy_bytes(std::string_view(*bytes).substr(10, 32), key.key);
  return key;
}

// The configured key is Base64 of the whole key file, so decoding happens twice: here to the
// file's text, then on its second line inside parse_public_key.
Expected<PublicKey> decode_public_key(std::string_view base64) {
  const auto text = base64_decode(base64);
  if (!text) return Unexpected{"the public key is not Base64 text"};
  return parse_public_key(*text);
}

Expected<Signature> parse_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.empty() || !lines[0].starts_with(kUntrustedPrefix)) {
    return Unexpected{"the signature does not begin with an untrusted comment"};
  }
  // The comment prefix is checked before the line count, so text of the wrong kind gets the
  // clearer message.
  if (lines.size() < 4) return Unexpected{"the signature is incomplete"};
  const auto signature_bytes = base64_decode(lines[1]);
  // 74 bytes: the 2-byte algorithm tag, the 8-byte key id and the 64-byte Ed25519 signature.
  if (!signature_bytes || signature_bytes->size() != 2 + 8 + 64) {
    return Unexpected{"the signature line is not a minisign signature"};
  }
  Signature signature;
  const std::string_view algorithm = std::string_view(*signature_bytes).substr(0, 2);
  if (algorithm == "Ed") {
    signature.algorithm = Algorithm::legacy;
  } else if (algorithm == "ED") {
    signature.algorithm = Algorithm::prehashed;
  } else {
    return Unexpected{"the signature uses an unknown algorithm"};
  }
  copy_bytes(std::string_view(*signature_bytes).substr(2, 8), signature.key_id);
  copy_bytes(std::string_view(*signature_bytes).substr(10, 64), signature.signature);

  if (!lines[2].starts_with(kTrustedPrefix)) {
    return Unexpected{"the signature has no trusted comment"};
  }
  // The text after the prefix is kept as is, with any '\r' already removed by lines_of. It is part
  // of what the global signature covers.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) {
    return Unexpected{"the global signature of the trusted comment is not valid"};
  }
  copy_bytes(*global, signature.global_signature);
  return signature;
}

Expected<Signature> decode_signature(std::string_view text) {
  // Signature text is recognised by its first line's prefix; anything else is taken as Base64 of
  // that text.
  if (text.starts_with(kUntrustedPrefix)) return parse_signature(text);
  const auto file_text = base64_decode(text);
  if (!file_text) return Unexpected{"the signature is neither a signature file nor Base64 text"};
  return parse_signature(*file_text);
}

std::optional<std::string> verify(const PublicKey& key, const Signature& signature,
                                  std::span<const std::uint8_t> data) {
  ensure_sodium();
  // Checked first, so a wrong key gives a message naming both ids rather than a failed
  // verification.
  if (signature.key_id != key.key_id) {
    return "the package was signed with key " + key_id_text(signature.key_id) +
           ", not with the configured key " + key_id_text(key.key_id);
  }

  // The global message is the 64 signature bytes followed by the trusted comment text. Changing
  // the comment, or pairing it with another signature, fails this check.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0) {
    return "the trusted comment of the package signature does not verify";
  }

  // crypto_generichash_BYTES_MAX is 64, giving the BLAKE2b-512 hash that prehashed signatures
  // sign.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  std::span<const std::uint8_t> message = data;
  if (signature.algorithm == Algorithm::prehashed) {
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    message = hash;
  }
  // For a legacy signature, message still spans the package bytes themselves.
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0) {
    return "the package signature does not verify";
  }
  return std::nullopt;
}

}  // namespace shell::minisign
