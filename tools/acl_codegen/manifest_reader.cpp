/*
 * Reads the namespace manifests and the window capability from JSON into Manifest and Capability
 * values, throwing InputError with the file and section on any bad input. ManifestReader walks one
 * document in a fixed order: command pairs, explicit permissions, directory-group templates, sets,
 * then the default list. Every permission and set goes through add_permission and add_set, which
 * reject repeated identifiers. read_manifests keys the results by namespace and only then checks
 * set and default members across all of them. A capability has its ${NAME} placeholders filled
 * from the defines before any of its keys are checked.
 */
#include "tools/acl_codegen/manifest_reader.h"

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

namespace acl_codegen {
namespace {

using nlohmann::json;

// Both an unopenable file and a JSON syntax error become InputError prefixed with the path.
json read_json(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw InputError(path + ": cannot be read");
  try {
    return json::parse(in);
  } catch (const json::parse_error& error) {
    throw InputError(path + ": " + error.what());
  }
}

// Only unknown keys are rejected here; required keys are checked by text.
void expect_only_keys(const json& object, const std::set<std::string>& allowed,
                      const std::string& where) {
  if (!object.is_object()) throw InputError(where + ": expected an object");
  for (const auto& [key, value] : object.items()) {
    if (!allowed.contains(key)) throw InputError(where + ": unknown key \"" + key + "\"");
  }
}

// A missing key gives an empty list, but a present one must be an array holding only strings.
std::vector<std::string> string_list(const json& object, const std::string& key,
                                     const std::string& where) {
  if (!object.contains(key)) return {};
  const json& list = object.at(key);
  if (!list.is_array()) throw InputError(where + ": \"" + key + "\" must be a list");
  std::vector<std::string> strings{};
  for (const auto& item : list) {
    if (!item.is_string()) throw InputError(where + ": \"" + key + "\" must hold text only");
    strings.push_back(item.get<std::string>());
  }
  return strings;
}

std::string text(const json& object, const std::string& key, const std::string& where) {
  if (!object.contains(key) || !object.at(key).is_string()) {
    throw InputError(where + ": \"" + key + "\" must be text");
  }
  return object.at(key).get<std::string>();
}

// Each item must be a one-entry object: [{"path": "$HOME/x"}] gives one value with key "path" and
// text "$HOME/x". present is true even for an empty list, which tells an empty scope from an
// absent one.
ScopeList scope_list(const json& list, const std::string& where) {
  if (!list.is_array()) throw InputError(where + ": a scope must be a list");
  ScopeList scope{.present = true};
  for (const auto& item : list) {
    if (!item.is_object() || item.size() != 1 || !item.begin().value().is_string()) {
      throw InputError(where + ": every scope value must be a one-entry map to text");
    }
    scope.values.push_back({item.begin().key(), item.begin().value().get<std::string>()});
  }
  return scope;
}

// Only underscores change: "read_file" becomes "read-file".
std::string hyphenated(std::string name) {
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

// The search restarts from the front after each replacement, so every occurrence is replaced:
// "a-{group}-{group}" with "home" gives "a-home-home".
std::string expand_group(std::string text, const std::string& group) {
  static const std::string kPlaceholder = "{group}";
  for (auto at = text.find(kPlaceholder); at != std::string::npos; at = text.find(kPlaceholder)) {
    text.replace(at, kPlaceholder.size(), group);
  }
  return text;
}

// The reader holds a reference to the document, which must outlive it. read moves the manifest
// out, so it is called once per reader.
class ManifestReader {
 public:
  ManifestReader(const json& document, std::string where)
      : document_(document), where_(std::move(where)) {}

  std::pair<std::string, Manifest> read() {
    expect_only_keys(document_,
                     {"namespace", "commands", "wider_allows", "permissions", "directory_groups",
                      "per_group_permissions", "per_group_sets", "sets", "default"},
                     where_);
    // The returned key is the namespace, not the path, and read_manifests rejects a namespace
    // given twice.
    const std::string key = text(document_, "namespace", where_);
    read_command_pairs();
    read_permissions();
    read_directory_groups();
    read_sets();
    manifest_.default_members = string_list(document_, "default", where_);
    return {key, std::move(manifest_)};
  }

 private:
  void add_permission(const std::string& identifier, Permission permission) {
    if (!manifest_.permissions.emplace(identifier, std::move(permission)).second) {
      throw InputError(where_ + ": permission " + identifier + " is defined twice");
    }
  }

  void add_set(const std::string& identifier, std::vector<std::string> members) {
    if (manifest_.permissions.contains(identifier) ||
        !manifest_.sets.emplace(identifier, std::move(members)).second) {
      throw InputError(where_ + ": permission set " + identifier + " is defined twice");
    }
  }

  // Each command gets "allow-<name>" and "deny-<name>"; an allow permission may be
  // wider than its command ("wider_allows").
  void read_command_pairs() {
    // When the key is absent, value gives an empty object, and then every allow permission covers
    // only its own command.
    const json wider = document_.value("wider_allows", json::object());
    for (const auto& command : string_list(document_, "commands", where_)) {
      std::vector<std::string> allowed{command};
      // With commands ["read_file"] and wider_allows {"read_file": ["read_file", "stat"]},
      // allow-read-file allows both while deny-read-file denies only read_file. Command names
      // inside the lists keep their underscores.
      if (wider.contains(command)) allowed = string_list(wider, command, where_ + " wider_allows");
      add_permission("allow-" + hyphenated(command), {.allowed = allowed});
      add_permission("deny-" + hyphenated(command), {.denied = {command}});
    }
  }

  void read_permissions() {
    for (const auto& item : document_.value("permissions", json::array())) {
      const std::string where = where_ + " permission";
      expect_only_keys(item, {"identifier", "allow", "deny", "scope"}, where);
      Permission permission{.allowed = string_list(item, "allow", where),
                            .denied = string_list(item, "deny", where)};
      // A scope side is marked present only when its key is given.
      if (item.contains("scope")) {
        const json& scope = item.at("scope");
        expect_only_keys(scope, {"allow", "deny"}, where + " scope");
        if (scope.contains("allow")) permission.scope_allow = scope_list(scope.at("allow"), where);
        if (scope.contains("deny")) permission.scope_deny = scope_list(scope.at("deny"), where);
      }
      // The identifier is read last, so errors in the other keys are reported first.
      add_permission(text(item, "identifier", where), std::move(permission));
    }
  }

  // Scope permissions and sets made per directory group from templates in which
  // "{group}" stands for the group's name.
  void read_directory_groups() {
    // Every group is combined with every per_group_permissions and per_group_sets rule. An
    // identifier template without "{group}" therefore repeats on the second group and throws.
    for (const auto& group : document_.value("directory_groups", json::array())) {
      expect_only_keys(group, {"name", "variables"}, where_ + " directory group");
      const std::string name = text(group, "name", where_ + " directory group");
      std::vector<std::string> variables = string_list(group, "variables", where_);
      // A group with no variables gets one built from its upper-cased name, so "home" gives
      // "$HOME". The cast to unsigned char keeps toupper defined for bytes above 127.
      if (variables.empty()) {
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        variables.push_back("$" + upper);
      }
      for (const auto& rule : document_.value("per_group_permissions", json::array())) {
        expect_only_keys(rule, {"identifier", "path_suffixes"}, where_ + " per_group_permissions");
        ScopeList scope{.present = true};
        for (const auto& variable : variables) {
          for (const auto& suffix : string_list(rule, "path_suffixes", where_)) {
            scope.values.push_back({"path", variable + suffix});
          }
        }
        add_permission(expand_group(text(rule, "identifier", where_), name),
                       {.scope_allow = std::move(scope)});
      }
      for (const auto& rule : document_.value("per_group_sets", json::array())) {
        expect_only_keys(rule, {"identifier", "members"}, where_ + " per_group_sets");
        std::vector<std::string> members{};
        // Members are expanded too, so a set can name this group's permissions.
        for (const auto& member : string_list(rule, "members", where_)) {
          members.push_back(expand_group(member, name));
        }
        add_set(expand_group(text(rule, "identifier", where_), name), std::move(members));
      }
    }
  }

  // Plain sets come last, so add_set's check against permission names sees every permission
  // already added.
  void read_sets() {
    for (const auto& item : document_.value("sets", json::array())) {
      expect_only_keys(item, {"identifier", "members"}, where_ + " set");
      add_set(text(item, "identifier", where_ + " set"), string_list(item, "members", where_));
    }
  }

  const json& document_;
  std::string where_{};
  Manifest manifest_;
};

// Members naming the same namespace must exist there; "<namespace>:default" members
// must name a namespace that is present.
void check_members(const std::map<std::string, Manifest>& manifests) {
  // No member check needs a file-order rule, because all manifests are already in the map.
  for (const auto& entry : manifests) {
    const std::string& key = entry.first;
    const Manifest& manifest = entry.second;
    auto check = [&](const std::string& owner, const std::string& member) {
      // Without a colon, a member must be a permission or set of the same namespace. With one, the
      // rfind split accepts only "<ns>:default" for a namespace that was read, so "fs:default"
      // passes and "fs:allow-read" throws.
      const auto colon = member.rfind(':');
      const bool known =
          colon == std::string::npos
              ? manifest.permissions.contains(member) || manifest.sets.contains(member)
              : member.substr(colon + 1) == "default" &&
                    manifests.contains(member.substr(0, colon));
      if (!known) throw InputError(key + ": " + owner + " names unknown member " + member);
    };
    for (const auto& member : manifest.default_members) check("default", member);
    for (const auto& [set, members] : manifest.sets) {
      for (const auto& member : members) check(set, member);
    }
  }
}

// Scanning resumes after the inserted value, so a "${" inside a define is left as it is:
// "${HOME}/x" with HOME=/h gives "/h/x". A missing or empty define throws.
std::string substitute(std::string value, const std::map<std::string, std::string>& defines) {
  for (auto at = value.find("${"); at != std::string::npos; at = value.find("${", at)) {
    const auto end = value.find('}', at);
    if (end == std::string::npos) throw InputError("unterminated placeholder in " + value);
    const std::string name = value.substr(at + 2, end - at - 2);
    const auto found = defines.find(name);
    if (found == defines.end() || found->second.empty()) {
      throw InputError("placeholder ${" + name + "} has no value (pass --define " + name + "=...)");
    }
    value.replace(at, end - at + 1, found->second);
    at += found->second.size();
  }
  return value;
}

// Arrays and object values are rewritten recursively, while object keys, numbers and booleans pass
// through unchanged.
json substitute_all(const json& value, const std::map<std::string, std::string>& defines) {
  if (value.is_string()) return substitute(value.get<std::string>(), defines);
  if (value.is_array() || value.is_object()) {
    json copy = value;
    for (auto& item : copy) item = substitute_all(item, defines);
    return copy;
  }
  return value;
}

Capability parse_capability(const json& raw, const std::string& where,
                            const std::map<std::string, std::string>& defines) {
  // Substitution runs first, so every later check and value sees the expanded text.
  const json document = substitute_all(raw, defines);
  expect_only_keys(document,
                   {"identifier", "description", "local", "windows", "webviews", "permissions"},
                   where);
  // A missing "local" counts as false and is rejected.
  if (!document.value("local", false)) {
    throw InputError(where + ": only capabilities of the local origin are supported");
  }
  Capability capability{.identifier = text(document, "identifier", where),
                        .windows = string_list(document, "windows", where),
                        .webviews = string_list(document, "webviews", where)};
  for (const auto& item : document.value("permissions", json::array())) {
    // A bare string is a reference that keeps the permission's own scope.
    if (item.is_string()) {
      capability.permissions.push_back({.reference = item.get<std::string>()});
      continue;
    }
    expect_only_keys(item, {"identifier", "allow", "deny"}, where + " permission");
    // An object entry always sets has_scope and marks both scope sides present; an absent "allow"
    // or "deny" becomes a present but empty list.
    CapabilityPermission permission{.reference = text(item, "identifier", where),
                                    .has_scope = true};
    permission.scope_allow = scope_list(item.value("allow", json::array()), where);
    permission.scope_deny = scope_list(item.value("deny", json::array()), where);
    capability.permissions.push_back(std::move(permission));
  }
  return capability;
}

}  // namespace

// Files may come in any order, because cross-namespace default references are checked only after
// all of them are read.
std::map<std::string, Manifest> read_manifests(const std::vector<std::string>& paths) {
  std::map<std::string, Manifest> manifests{};
  for (const auto& path : paths) {
    auto [key, manifest] = ManifestReader(read_json(path), path).read();
    if (!manifests.emplace(key, std::move(manifest)).second) {
      throw InputError(path + ": namespace " + key + " is defined twice");
    }
  }
  check_members(manifests);
  return manifests;
}

// Only the capability goes through substitution; manifests are read as written.
Capability read_capability(const std::string& path,
                           const std::map<std::string, std::string>& defines) {
  return parse_capability(read_json(path), path, defines);
}

}  // namespace acl_codegen
