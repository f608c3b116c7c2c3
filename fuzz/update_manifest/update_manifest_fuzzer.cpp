// What the release host sends is outside input: the manifest, and the
// signature and key texts in it. None may crash its reader, and a signature
// that reads must survive a check against any key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/services/updater/minisign.h"
#include "shell/services/updater/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto release = shell::update::parse_manifest(text)) {
    (void)shell::minisign::decode_signature(release->signature);
    (void)release->raw.dump();  // as the update record's rawJson
  }
  (void)shell::update::is_rfc3339_date_time(text);
  (void)shell::minisign::decode_public_key(text);
  if (auto signature = shell::minisign::decode_signature(text)) {
    const shell::minisign::PublicKey key{signature->key_id, {}};
    (void)shell::minisign::verify(key, *signature, {data, size});
  }
  return 0;
}
