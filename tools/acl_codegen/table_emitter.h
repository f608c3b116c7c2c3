// Writes the access-control tables as C++ source for shell/acl/builtin_tables.h.
#pragma once

#include <map>
#include <string>

#include "tools/acl_codegen/manifest.h"

namespace acl_codegen {

std::string generate(const std::map<std::string, Manifest>& manifests,
                     const Capability& capability);

}  // namespace acl_codegen
