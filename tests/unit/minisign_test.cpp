// The package check against signatures that the real minisign tool makes at
// test time, in both of its formats, and against the ways a signature goes bad.
#include "shell/services/updater/minisign.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/temporary_directory.h"

namespace shell::minisign {
namespace {

using quenby::testing::bytes_of;
using quenby::testing::file_contents;
// Splits on '\n' without keeping the separators. A final newline adds no empty line, e.g. "a\nb\n"
// gives {"a", "b"}, and a "\r" before a newline stays in its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Every line, the last included, gets `end`, so joined(lines_of(t)) gives back a text ending in a
// newline.
std::string joined(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

// GLib allocates the encoded text, which is copied and then freed.
std::string base64(std::string_view bytes) {
  auto* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string copy(text);
  g_free(text);
  return copy;
}

std::string unbase64(const std::string& text) {
  gsize length = 0;
  // The decoded length comes back through `length` because the bytes may hold zeros, so the copy
  // uses it instead of stopping at a zero.
  auto* bytes = g_base64_decode(text.c_str(), &length);
  std::string copy(reinterpret_cast<char*>(bytes), length);
  g_free(bytes);
  return copy;
}

// Runs minisign, which must succeed.
void minisign(const std::string& arguments) {
  // Output is discarded and only the exit status is checked.
  const std::string command = "minisign " + arguments + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Two key pairs and one package, signed by the first key in both formats.
class Signatures : public ::testing::Test {
 protected:
  // Runs once for the whole suite. It makes the "release" and "other" key pairs without a
  // password, then writes the package. It signs the package with release in the default format
  // with a fixed trusted comment, again in the legacy format (-l), and once with other. A second
  // package gets its own release signature, whose lines the bad cases borrow.
  static void SetUpTestSuite() {
    // The folder is held through a static pointer so it lives across all tests of the suite until
    // TearDownTestSuite deletes it.
    folder_ = new quenby::testing::TemporaryDirectory();
    for (const char* name : {"release", "other"}) {
      minisign("-G -W -f -p " + at(name) + ".pub -s " + at(name) + ".key");
    }
    std::ofstream(at("package"), std::ios::binary) << package();
    minisign("-S -s " + at("release") + ".key -m " + at("package") + " -x " + at("hashed.sig") +
             " -t 'timestamp:1 file:package'");
    minisign("-S -l -s " + at("release") + ".key -m " + at("package") + " -x " + at("legacy.sig"));
    minisign("-S -s " + at("other") + ".key -m " + at("package") + " -x " + at("other.sig"));
    std::ofstream(at("second"), std::ios::binary) << "another package";
    minisign("-S -s " + at("release") + ".key -m " + at("second") + " -x " + at("second.sig"));
  }
  static void TearDownTestSuite() { delete folder_; }

  // The path converts to a std::string holding the file's full path inside the shared folder.
  static std::string at(const std::string& name) { return *folder_ / name; }
  static std::string package() {
    std::string bytes;
    // The package is deterministic, so the bytes written in setup equal the bytes checked later;
    // e.g. byte 37 is 259 % 256 = 3.
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7 % 256);
    return bytes;
  }
  static PublicKey key(const char* name = "release") {
    auto parsed = parse_public_key(file_contents(at(std::string(name) + ".pub")));
    EXPECT_TRUE(parsed) << parsed.error();
    // On a parse failure the failure is recorded and an empty PublicKey is returned, so the caller
    // still gets a value.
    return parsed ? *parsed : PublicKey{};
  }
  static std::string signature_text(const char* name) { return file_contents(at(name)); }

  // Nothing when `signature_text` verifies `data`, else the reason.
  static std::optional<std::string> check(const std::string& text, const std::string& data,
                                          const PublicKey& by = key()) {
    // A parse error is returned as the reason, so a case's expected text can come either from
    // parsing or from verify.
    auto signature = parse_signature(text);
    if (!signature) return signature.error();
    return verify(by, *signature, bytes_of(data));
  }

  static quenby::testing::TemporaryDirectory* folder_;
};

quenby::testing::TemporaryDirectory* Signatures::folder_ = nullptr;

TEST_F(Signatures, BothFormatsOfMinisignVerify) {
  for (const char* name : {"hashed.sig", "legacy.sig"}) {
    // nullopt means the package verified.
    EXPECT_EQ(check(signature_text(name), package()), std::nullopt) << name;
  }
  auto hashed = parse_signature(signature_text("hashed.sig"));
  auto legacy = parse_signature(signature_text("legacy.sig"));
  ASSERT_TRUE(hashed && legacy);
  EXPECT_EQ(hashed->algorithm, Algorithm::prehashed);
  EXPECT_EQ(legacy->algorithm, Algorithm::legacy);
  EXPECT_EQ(hashed->trusted_comment, "timestamp:1 file:package");
}

TEST_F(Signatures, AFileWrittenWithWindowsLineEndsVerifies) {
  // Every line ends in "\r\n", so the parser has to drop the carriage returns.
  EXPECT_EQ(check(joined(lines_of(signature_text("hashed.sig")), "\r\n"), package()), std::nullopt);
}

struct BadCase {
  const char* name;
  const char* signature_file;
  std::function<std::string(std::vector<std::string>&)> spoil;  // gives the package to check
  const char* error;
};

TEST_F(Signatures, EveryWayASignatureGoesBadIsRefused) {
  const std::string data = package();
  // XOR with 1 flips the lowest bit of one byte of a copy, changing the data but not its length.
  const auto change_byte = [](std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    return bytes;
  };
  const std::vector<BadCase> cases = {
      {"a changed byte, prehashed", "hashed.sig", [&](auto&) { return change_byte(data, 5000); },
       "the package signature does not verify"},
      {"a changed byte, legacy", "legacy.sig", [&](auto&) { return change_byte(data, 0); },
       "the package signature does not verify"},
      {"a byte more", "hashed.sig", [&](auto&) { return data + "x"; },
       "the package signature does not verify"},
      {"a forged trusted comment", "hashed.sig",
       [&](auto& lines) {
         // Changing the trusted comment after signing must break the global signature that covers
         // it.
         lines[2] = "trusted comment: timestamp:1 file:package approved";
         return data;
       },
       "the trusted comment of the package signature does not verify"},
      {"the trusted comment of another signature", "hashed.sig",
       [&](auto& lines) {
         // The trusted comment and global signature from another valid signature match each other
         // but not this signature line, so the pair is refused.
         lines[2] = lines_of(signature_text("second.sig"))[2];
         lines[3] = lines_of(signature_text("second.sig"))[3];
         return data;
       },
       "the trusted comment of the package signature does not verify"},
      {"the signature of another package", "hashed.sig",
       [&](auto& lines) {
         // With another package's signature line, the global signature, which also covers the
         // signature, fails before the package data is checked.
         lines[1] = lines_of(signature_text("second.sig"))[1];
         return data;
       },
       "the trusted comment of the package signature does not verify"},
      {"no global signature", "hashed.sig",
       [&](auto& lines) {
         // Keeping three lines drops the global signature line.
         lines.resize(3);
         return data;
       },
       "the signature is incomplete"},
      {"a cut global signature", "hashed.sig",
       [&](auto& lines) {
         // Forty Base64 characters decode to 30 bytes, fewer than an Ed25519 signature needs.
         lines[3].resize(40);
         return data;
       },
       "the global signature of the trusted comment is not valid"},
      {"a cut signature line", "hashed.sig",
       [&](auto& lines) {
         // Cutting 8 characters leaves a signature line of the wrong decoded length.
         lines[1].resize(lines[1].size() - 8);
         return data;
       },
       "the signature line is not a minisign signature"},
      {"an unknown algorithm", "hashed.sig",
       [&](auto& lines) {
         // The first two decoded bytes name the algorithm, and replacing them with "Ex" keeps the
         // length while naming no known algorithm.
         lines[1] = base64("Ex" + unbase64(lines[1]).substr(2));
         return data;
       },
       "the signature uses an unknown algorithm"},
      {"no untrusted comment", "hashed.sig",
       [&](auto& lines) {
         // Dropping the first line leaves the signature line first.
         lines.erase(lines.begin());
         return data;
       },
       "the signature does not begin with an untrusted comment"},
      {"no trusted comment", "hashed.sig",
       [&](auto& lines) {
         // Without the "trusted comment: " prefix, the third line is no trusted comment.
         lines[2] = "comment: timestamp:1";
         return data;
       },
       "the signature has no trusted comment"},
  };
  for (const auto& c : cases) {
    // Each case spoils its own fresh copy of the lines, and the data it returns is what gets
    // checked.
    auto lines = lines_of(signature_text(c.signature_file));
    const std::string checked = c.spoil(lines);
    EXPECT_EQ(check(joined(lines), checked), std::optional<std::string>(c.error)) << c.name;
  }
}

// The message names the key that signed and the configured key, each printed by key_id_text. The
// last assertion ties that printing to the id minisign writes at the end of the public key's
// comment line.
TEST_F(Signatures, ASignatureByAnotherKeyNamesBothKeys) {
  const auto configured = key();
  const auto other = key("other");
  const auto error = check(signature_text("other.sig"), package(), configured);
  EXPECT_EQ(error, "the package was signed with key " + key_id_text(other.key_id) +
                       ", not with the configured key " + key_id_text(configured.key_id));
  // The ids are the ones minisign prints in the key files' comments.
  const std::string comment = lines_of(file_contents(at("other.pub")))[0];
  EXPECT_EQ(comment.substr(comment.rfind(' ') + 1), key_id_text(other.key_id));
}

// key_id_text reads the eight bytes as a little-endian number, so the last byte is printed first
// and leading zeros are dropped; {0x01, 0, ...} prints "1".
TEST(KeyIds, PrintedAsMinisignPrintsThem) {
  // A little-endian number in hex, without leading zeros (as in "minisign
  // public key E5868698939BA0").
  EXPECT_EQ(key_id_text({0x8C, 0x94, 0xC1, 0x10, 0x8F, 0xB8, 0xFE, 0x80}), "80FEB88F10C1948C");
  EXPECT_EQ(key_id_text({0xA0, 0x9B, 0x93, 0x98, 0x86, 0x86, 0xE5, 0x00}), "E5868698939BA0");
  EXPECT_EQ(key_id_text({0x01, 0, 0, 0, 0, 0, 0, 0}), "1");
}

// decode_signature accepts the signature file's text as it is or as Base64 of it, and both must
// verify; text that is neither is refused.
TEST_F(Signatures, TheManifestCarriesASignatureAsBase64OrAsTheFileText) {
  const std::string text = signature_text("hashed.sig");
  for (const std::string& form : {base64(text), text}) {
    auto signature = decode_signature(form);
    ASSERT_TRUE(signature) << signature.error();
    EXPECT_EQ(verify(key(), *signature, bytes_of(package())), std::nullopt);
  }
  EXPECT_EQ(decode_signature("not base64 at all!").error(),
            "the signature is neither a signature file nor Base64 text");
}

// Only the key file's first line, up to the first CR or LF, is decoded, and its id must equal the
// fixed one.
TEST(PublicKeys, TheBuiltInKeyDecodesToTheIdItsCommentNames) {
  const std::string configured = file_contents(QUENBY_SOURCE_DIR "/manifest/updater-dev.pub");
  auto key = decode_public_key(configured.substr(0, configured.find_first_of("\r\n")));
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "80FEB88F10C1948C");
}

TEST(PublicKeys, WhatIsNoMinisignKeyIsRefused) {
  const std::string key_line = "RWSMlMEQj7j+gGN9E5SiSBeZgaxwPr5K2UKps9uKz5WULmP2LXWXKTn0";
  // A valid key line is reused across cases, which remove the comment line or the key line, cut
  // the key, or replace its first two decoded bytes so it is no Ed25519 key.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"untrusted comment: k\n" + key_line + "\n", ""},
      {key_line + "\n", "the public key is not a minisign public key"},
      {"untrusted comment: k\n", "the public key is not a minisign public key"},
      {"untrusted comment: k\n" + key_line.substr(0, 40) + "\n",
       "the public key line is not a minisign key"},
      {"untrusted comment: k\n" + base64("Xd" + unbase64(key_line).substr(2)) + "\n",
       "the public key is not an Ed25519 key"},
  };
  for (const auto& [text, error] : cases) {
    auto key = parse_public_key(text);
    EXPECT_EQ(key ? "" : key.error(), error) << text;
  }
  // decode_public_key takes the Base64 key alone, so text that is not Base64 fails before any key
  // check.
  EXPECT_EQ(decode_public_key("%%%").error(), "the public key is not Base64 text");
}

}  // namespace
}  // namespace shell::minisign
