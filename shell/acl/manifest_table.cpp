/*
 * Looks up the manifest maps by string_view without building a key string. Each lookup returns a
 * pointer into the owning map, or nullptr when the identifier or key is absent.
 */
#include "shell/acl/manifest_table.h"

namespace shell::acl {

const PermissionDef* PermissionManifest::permission(std::string_view identifier) const {
  const auto found = permissions.find(identifier);
  return found == permissions.end() ? nullptr : &found->second;
}

const PermissionSetDef* PermissionManifest::permission_set(std::string_view identifier) const {
  const auto found = permission_sets.find(identifier);
  return found == permission_sets.end() ? nullptr : &found->second;
}

const PermissionManifest* ManifestTable::find(std::string_view key) const {
  const auto found = manifests_.find(key);
  return found == manifests_.end() ? nullptr : &found->second;
}

}  // namespace shell::acl
