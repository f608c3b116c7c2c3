/*
 * Turns the generated constant tables into the ACL's owning types. to_manifest copies a builtin
 * manifest's permissions, permission sets and optional default set into a PermissionManifest;
 * ManifestTable::builtin keys one of these by each manifest's key, and main_capability builds the
 * local capability from kMainCapability. Every view is copied into a std::string, so the results
 * hold no pointers into the tables.
 */
#include "shell/acl/builtin_tables.h"

#include "shell/acl/manifest_table.h"
#include "shell/acl/resolved_grants.h"

namespace shell::acl {
namespace {

std::vector<std::string> to_strings(std::span<const std::string_view> views) {
  return {views.begin(), views.end()};
}

// An absent list becomes nullopt and stays distinct from a present but empty one; each value
// becomes a text entry of its one key and text.
std::optional<std::vector<ScopeItem>> to_scope(const builtin::ScopeList& list) {
  if (!list.present) return std::nullopt;
  std::vector<ScopeItem> items;
  for (const auto& value : list.values) {
    items.push_back(ScopeItem::text_entry(std::string(value.key), std::string(value.text)));
  }
  return items;
}

PermissionManifest to_manifest(const builtin::Manifest& raw) {
  PermissionManifest manifest;
  for (const auto& permission : raw.permissions) {
    manifest.permissions.emplace(
        permission.identifier,
        PermissionDef{.identifier = std::string(permission.identifier),
                      .allowed_commands = to_strings(permission.allowed_commands),
                      .denied_commands = to_strings(permission.denied_commands),
                      .scope_allow = to_scope(permission.scope_allow),
                      .scope_deny = to_scope(permission.scope_deny)});
  }
  for (const auto& set : raw.sets) {
    manifest.permission_sets.emplace(set.identifier,
                                     PermissionSetDef{.identifier = std::string(set.identifier),
                                                      .members = to_strings(set.members)});
  }
  // A default set named "default" is added only when the manifest declares one, with its members
  // in the order the manifest gives them.
  if (raw.has_default) {
    manifest.default_permission =
        PermissionSetDef{.identifier = "default", .members = to_strings(raw.default_members)};
  }
  return manifest;
}

}  // namespace

ManifestTable ManifestTable::builtin() {
  Map manifests;
  for (const auto& raw : builtin::kManifests) manifests.emplace(raw.key, to_manifest(raw));
  return ManifestTable(std::move(manifests));
}

Capability Capability::main_capability() {
  const auto& raw = builtin::kMainCapability;
  Capability capability{.identifier = std::string(raw.identifier),
                        .context = {.kind = ExecutionContext::Kind::local},
                        .windows = to_strings(raw.windows),
                        .webviews = to_strings(raw.webviews)};
  for (const auto& named : raw.permissions) {
    CapabilityPermission permission{.reference = std::string(named.reference)};
    if (named.has_scope) {
      // Unlike in a manifest, an absent allow or deny list here becomes an empty vector; a
      // permission without a scope leaves its scope unset.
      permission.scope =
          ScopeLists{.allow = to_scope(named.scope_allow).value_or(std::vector<ScopeItem>{}),
                     .deny = to_scope(named.scope_deny).value_or(std::vector<ScopeItem>{})};
    }
    capability.permissions.push_back(std::move(permission));
  }
  return capability;
}

}  // namespace shell::acl
