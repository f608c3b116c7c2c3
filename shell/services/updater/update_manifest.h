// The update manifest that the release host serves: which version it offers,
// and where the package and its signature for this platform are.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/expected.h"
#include "shell/core/semver.h"

namespace shell::update {

// The processor architecture this program was built for, as packages name it.
std::string_view build_architecture();
// The manifest's key of this platform: "linux-" and the architecture.
std::string platform_key();

struct Release {
  SemanticVersion version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as the manifest gives it, checked as RFC 3339
  std::string url;                      // of this platform's package
  std::string signature;
  nlohmann::json raw;  // the manifest as received
};

// The manifest read from its JSON text; the reason when it is not one.
Expected<Release> parse_manifest(std::string_view text);

// A date and time in the form RFC 3339 gives ("2024-05-01T12:30:00Z",
// "2024-05-01T12:30:00.5+02:00").
bool is_rfc3339_date_time(std::string_view text);

// The endpoint with "{{current_version}}", "{{target}}" and "{{arch}}" filled in.
std::string endpoint_url(std::string_view endpoint, const SemanticVersion& current);

}  // namespace shell::update
