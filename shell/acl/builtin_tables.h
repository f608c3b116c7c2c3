#pragma once

// Constant tables that tools/acl_codegen writes from the files under manifest/.
// Only this library reads them; everyone else sees ManifestTable and Capability.

#include <span>
#include <string_view>

namespace shell::acl::builtin {

// A one-entry map {key: text}; the generator accepts no other scope value.
struct ScopeValue {
  std::string_view key{};
  std::string_view text{};
};

struct ScopeList {
  bool present = false;
  std::span<const ScopeValue> values{};
};

struct Permission {
  std::string_view identifier{};
  std::span<const std::string_view> allowed_commands{};
  std::span<const std::string_view> denied_commands{};
  ScopeList scope_allow{};
  ScopeList scope_deny{};
};

struct PermissionSet {
  std::string_view identifier{};
  std::span<const std::string_view> members{};
};

// Permissions sorted by identifier, byte-wise; sets likewise; default members in the
// order the manifest gives them.
struct Manifest {
  std::string_view key{};
  std::span<const Permission> permissions{};
  std::span<const PermissionSet> sets{};
  bool has_default = false;
  std::span<const std::string_view> default_members{};
};

struct CapabilityPermission {
  std::string_view reference{};
  bool has_scope = false;
  ScopeList scope_allow{};
  ScopeList scope_deny{};
};

// Capabilities apply to pages of the application's own origin only.
struct Capability {
  std::string_view identifier{};
  std::span<const std::string_view> windows{};
  std::span<const std::string_view> webviews{};
  std::span<const CapabilityPermission> permissions{};
};

// Sorted by key, byte-wise.
extern const std::span<const Manifest> kManifests;
extern const Capability kMainCapability;

}  // namespace shell::acl::builtin
