#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl/scope_item.h"

namespace shell::acl {

// Key under which an application's own permissions would stand; when present, the
// program's own commands (names without "plugin:") are tested like service commands.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// One permission of a namespace: the commands it allows and denies and the scope
// values it brings.
struct PermissionDef {
  std::string identifier{};
  std::vector<std::string> allowed_commands{};
  std::vector<std::string> denied_commands{};
  std::optional<std::vector<ScopeItem>> scope_allow{};
  std::optional<std::vector<ScopeItem>> scope_deny{};
  std::optional<std::string> description{};
  std::optional<std::vector<std::string>> platforms{};
  std::optional<std::uint64_t> version{};
};

// A named bundle of permissions; also the shape of a namespace's default. A member
// is a bare identifier of the same namespace, or "<namespace>:default".
struct PermissionSetDef {
  std::string identifier{};
  std::string description{};
  std::vector<std::string> members{};
};

// What a capability may grant for one shell-service namespace.
struct PermissionManifest {
  std::optional<PermissionSetDef> default_permission{};
  std::map<std::string, PermissionDef, std::less<>> permissions{};
  std::map<std::string, PermissionSetDef, std::less<>> permission_sets{};
  std::optional<std::string> global_scope_schema{};  // JSON text; absent in every namespace

  const PermissionDef* permission(std::string_view identifier) const;
  const PermissionSetDef* permission_set(std::string_view identifier) const;
};

// The permission manifests of every shell-service namespace, keys in byte-wise order.
class ManifestTable {
 public:
  using Map = std::map<std::string, PermissionManifest, std::less<>>;

  ManifestTable() = default;
  explicit ManifestTable(Map manifests) : manifests_(std::move(manifests)) {}

  // The table compiled into the program from the files under manifest/permissions.
  static ManifestTable builtin();

  const PermissionManifest* find(std::string_view key) const;
  bool has_app_manifest() const { return find(kAppManifestKey) != nullptr; }
  const Map& manifests() const { return manifests_; }

 private:
  Map manifests_;
};

}  // namespace shell::acl
