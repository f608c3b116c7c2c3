// Reads and checks the permission manifests and the capability.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/acl_codegen/manifest.h"

namespace acl_codegen {

// The manifests at `paths` by namespace, each member they name checked to exist.
std::map<std::string, Manifest> read_manifests(const std::vector<std::string>& paths);

// The capability at `path`, its "${NAME}" placeholders replaced from `defines`.
Capability read_capability(const std::string& path,
                           const std::map<std::string, std::string>& defines);

}  // namespace acl_codegen
