#include "tools/acl_codegen/table_emitter.h"

#include <cstdio>
#include <sstream>

namespace acl_codegen {
namespace {

// Emits C++ source: every string as a literal with octal escapes for anything but
// plain printable ASCII, and every list as a named constant array.
class Emitter {
 public:
  std::string literal(const std::string& value) {
    std::string out = "\"";
    for (const unsigned char c : value) {
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
        out += static_cast<char>(c);
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\%03o", c);
        out += escaped;
      }
    }
    return out + "\"";
  }

  std::string strings(const std::vector<std::string>& values) {
    if (values.empty()) return "{}";
    std::string body{};
    for (const auto& value : values) body += "    " + literal(value) + ",\n";
    return array("std::string_view", body);
  }

  std::string scope(const ScopeList& scope) {
    if (!scope.present) return "{}";
    if (scope.values.empty()) return "{true, {}}";
    std::string body{};
    for (const auto& value : scope.values) {
      body += "    {" + literal(value.key) + ", " + literal(value.text) + "},\n";
    }
    return "{true, " + array("ScopeValue", body) + "}";
  }

  std::string array(const std::string& type, const std::string& body) {
    const std::string name = "k" + std::to_string(next_++);
    arrays_ << "constexpr " << type << " " << name << "[] = {\n" << body << "};\n";
    return name;
  }

  std::string arrays() const { return arrays_.str(); }

 private:
  std::ostringstream arrays_{};
  int next_ = 0;
};

}  // namespace

std::string generate(const std::map<std::string, Manifest>& manifests,
                     const Capability& capability) {
  Emitter emit;
  std::string manifest_rows{};
  for (const auto& [key, manifest] : manifests) {
    std::string permission_rows{};
    for (const auto& [identifier, permission] : manifest.permissions) {
      permission_rows += "    {" + emit.literal(identifier) + ", " +
                         emit.strings(permission.allowed) + ", " + emit.strings(permission.denied) +
                         ", " + emit.scope(permission.scope_allow) + ", " +
                         emit.scope(permission.scope_deny) + "},\n";
    }
    std::string set_rows{};
    for (const auto& [identifier, members] : manifest.sets) {
      set_rows += "    {" + emit.literal(identifier) + ", " + emit.strings(members) + "},\n";
    }
    const std::string permissions =
        permission_rows.empty() ? "{}" : emit.array("Permission", permission_rows);
    const std::string sets = set_rows.empty() ? "{}" : emit.array("PermissionSet", set_rows);
    manifest_rows += "    {" + emit.literal(key) + ", " + permissions + ", " + sets + ", true, " +
                     emit.strings(manifest.default_members) + "},\n";
  }
  const std::string manifest_array = emit.array("Manifest", manifest_rows);

  std::string capability_rows{};
  for (const auto& permission : capability.permissions) {
    capability_rows += "    {" + emit.literal(permission.reference) + ", " +
                       (permission.has_scope ? "true" : "false") + ", " +
                       emit.scope(permission.scope_allow) + ", " +
                       emit.scope(permission.scope_deny) + "},\n";
  }
  const std::string capability_permissions =
      capability_rows.empty() ? "{}" : emit.array("CapabilityPermission", capability_rows);
  const std::string windows = emit.strings(capability.windows);
  const std::string webviews = emit.strings(capability.webviews);

  std::ostringstream out{};
  out << "// Written by acl_codegen from manifest/. Do not edit.\n"
      << "#include \"shell/acl/builtin_tables.h\"\n\n"
      << "namespace shell::acl::builtin {\nnamespace {\n\n"
      << emit.arrays() << "\n}  // namespace\n\n"
      << "const std::span<const Manifest> kManifests{" << manifest_array << "};\n"
      << "const Capability kMainCapability{" << emit.literal(capability.identifier) << ", "
      << windows << ", " << webviews << ", " << capability_permissions << "};\n\n"
      << "}  // namespace shell::acl::builtin\n";
  return out.str();
}

}  // namespace acl_codegen
