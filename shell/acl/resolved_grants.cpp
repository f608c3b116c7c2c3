/*
 * Expands one capability into command tables. Each named reference is split into a namespace and
 * an identifier, then resolved through the manifest table. A permission is drawn directly, while a
 * set or a namespace default recurses into its members. Drawing copies a template entry built once
 * from the capability's context and label patterns, files the copy under each allowed or denied
 * command key, and sends the permission's scope either to a fresh command scope or to the
 * service's global scope.
 */
#include "shell/acl/resolved_grants.h"

#include <algorithm>

namespace shell::acl {
namespace {

constexpr std::string_view kCorePrefix = "core:";
constexpr std::string_view kDefaultIdentifier = "default";
// Sets nest only a few levels in practice; a deeper chain is a cycle in the data.
constexpr int kMaxNesting = 16;

struct Reference {
  std::string_view namespace_key;
  std::string_view identifier;
};

// "core:path:default" names "default" of "core:path": identifiers never hold a colon.
std::optional<Reference> split_reference(std::string_view reference) {
  // Splits at the last colon, so the namespace may itself contain colons. A reference with no
  // colon, or with nothing before or after the last colon, is rejected.
  const auto colon = reference.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == reference.size()) {
    return std::nullopt;
  }
  return Reference{reference.substr(0, colon), reference.substr(colon + 1)};
}

void append(std::vector<ScopeItem>& to, const std::vector<ScopeItem>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

class Expander {
 public:
  Expander(const ManifestTable& table, const Capability& capability)
      : table_(table), template_entry_(make_template_entry(capability)) {}

  ResolvedGrants run(const Capability& capability) {
    for (const auto& named : capability.permissions) {
      const auto reference = split_reference(named.reference);
      if (!reference) {
        throw GrantBuildError("capability " + capability.identifier +
                              " names a permission without its namespace: " + named.reference);
      }
      // Each named permission starts its own chain at depth 0, and its scope travels down to every
      // permission it expands to.
      expand(*reference, named.scope, 0);
    }
    return std::move(grants_);
  }

 private:
  static std::vector<scope::Glob> compile_labels(const std::vector<std::string>& labels) {
    std::vector<scope::Glob> patterns;
    for (const auto& label : labels) {
      std::string error;
      auto glob = scope::Glob::parse(label, scope::GlobOptions{}, &error);
      // The first pattern that fails to compile aborts the whole build.
      if (!glob) throw GrantBuildError("invalid label pattern " + label + ": " + error);
      patterns.push_back(std::move(*glob));
    }
    return patterns;
  }

  static GrantEntry make_template_entry(const Capability& capability) {
    return GrantEntry{.context = capability.context,
                      .window_patterns = compile_labels(capability.windows),
                      .webview_patterns = compile_labels(capability.webviews),
                      .scope_id = std::nullopt};
  }

  const PermissionManifest& manifest(std::string_view key) const {
    const auto* found = table_.find(key);
    if (found == nullptr) throw GrantBuildError("unknown permission namespace " + std::string(key));
    return *found;
  }

  void expand(const Reference& reference, const std::optional<ScopeLists>& extra_scope, int depth) {
    // Depths 0 through 16 are expanded and a member reached at depth 17 throws, which also ends
    // any cycle of sets.
    if (depth > kMaxNesting) {
      throw GrantBuildError("permission sets nest too deeply at " +
                            std::string(reference.namespace_key) + ":" +
                            std::string(reference.identifier));
    }
    const PermissionManifest& owner = manifest(reference.namespace_key);
    const PermissionSetDef* set = nullptr;
    // The identifier "default" always means the namespace's default set and is never looked up as
    // a permission or set. A namespace without a default set makes it unknown.
    if (reference.identifier == kDefaultIdentifier) {
      if (owner.default_permission) set = &*owner.default_permission;
    } else if (const auto* permission = owner.permission(reference.identifier)) {
      draw(reference.namespace_key, *permission, extra_scope);
      return;
    } else {
      set = owner.permission_set(reference.identifier);
    }
    if (set == nullptr) {
      throw GrantBuildError("unknown permission " + std::string(reference.namespace_key) + ":" +
                            std::string(reference.identifier));
    }
    for (const auto& member : set->members) {
      // A bare member names a permission or set of the same namespace; a qualified member is split
      // like a capability reference.
      const auto qualified = member.find(':') == std::string::npos
                                 ? Reference{reference.namespace_key, member}
                                 : split_reference(member);
      if (!qualified) throw GrantBuildError("malformed permission reference " + member);
      expand(*qualified, extra_scope, depth + 1);
    }
  }

  void draw(std::string_view namespace_key, const PermissionDef& permission,
            const std::optional<ScopeLists>& extra_scope) {
    ScopeLists scope;
    if (permission.scope_allow) append(scope.allow, *permission.scope_allow);
    if (permission.scope_deny) append(scope.deny, *permission.scope_deny);
    if (extra_scope) {
      append(scope.allow, extra_scope->allow);
      append(scope.deny, extra_scope->deny);
    }
    const bool has_scope = !scope.allow.empty() || !scope.deny.empty();
    const bool has_commands =
        !permission.allowed_commands.empty() || !permission.denied_commands.empty();

    GrantEntry entry = template_entry_;
    // There are three cases. Commands with a scope take the next id, so the first such permission
    // gets 1 and the second gets 2, and every entry they add carries it. A scope alone joins the
    // service's global lists. Commands alone add entries without a scope id.
    if (has_commands && has_scope) {
      entry.scope_id = next_scope_id_++;
      grants_.command_scopes.emplace(*entry.scope_id, std::move(scope));
    } else if (has_scope) {
      // For core:path this is the global scope of path, which operator[] creates on first use.
      auto& global = grants_.global_scopes[service_name_of(namespace_key)];
      append(global.allow, scope.allow);
      append(global.deny, scope.deny);
    }
    for (const auto& command : permission.allowed_commands) {
      grants_.allowed_commands[grant_key(namespace_key, command)].push_back(entry);
    }
    for (const auto& command : permission.denied_commands) {
      grants_.denied_commands[grant_key(namespace_key, command)].push_back(entry);
    }
  }

  const ManifestTable& table_;
  GrantEntry template_entry_;
  ResolvedGrants grants_;
  std::uint64_t next_scope_id_ = 1;
};

}  // namespace

// Only a leading core: is dropped: core:path becomes path, while fs stays fs.
std::string service_name_of(std::string_view namespace_key) {
  if (namespace_key.starts_with(kCorePrefix)) namespace_key.remove_prefix(kCorePrefix.size());
  return std::string(namespace_key);
}

// For example, core:path with resolve gives plugin:path|resolve.
std::string grant_key(std::string_view namespace_key, std::string_view command) {
  return "plugin:" + service_name_of(namespace_key) + "|" + std::string(command);
}

ResolvedGrants resolve_grants(const ManifestTable& table, const Capability& capability) {
  return Expander(table, capability).run(capability);
}

}  // namespace shell::acl
