// The updater's settings as the configuration gives them (the "updater" entry
// of its plugin settings): the endpoints of the update manifest, the public
// key that verifies packages, a switch that admits plain HTTP, and installer
// options that only Windows reads.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/expected.h"
#include "shell/services/updater/minisign.h"

namespace shell::update {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // tried in order
  minisign::PublicKey key;
};

// `endpoint` and `pubkey`, when given, take the place of the configured ones
// and are checked the same way.
Expected<UpdaterSettings> read_updater_settings(const nlohmann::ordered_json* configured,
                                                const std::optional<std::string>& endpoint,
                                                const std::optional<std::string>& pubkey);

}  // namespace shell::update
