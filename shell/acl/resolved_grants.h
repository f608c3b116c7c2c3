#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl/manifest_table.h"
#include "shell/acl/scope_item.h"
#include "shell/scope/glob/glob.h"

namespace shell::acl {

// Where a granted page must come from: the application's own origin, or a remote
// origin whose URL matches `remote_url_pattern`.
struct ExecutionContext {
  enum class Kind { local, remote };
  Kind kind = Kind::local;
  std::string remote_url_pattern{};

  friend bool operator==(const ExecutionContext&, const ExecutionContext&) = default;
};

// One admission of one command.
struct GrantEntry {
  ExecutionContext context{};
  // Glob patterns matched against the whole label of the calling window / web view.
  std::vector<scope::Glob> window_patterns{};
  std::vector<scope::Glob> webview_patterns{};
  // Key into ResolvedGrants::command_scopes when the granting permission had a scope.
  std::optional<std::uint64_t> scope_id{};
};

// A permission named by a capability, optionally with a scope of its own that every
// command-bearing permission it expands to carries.
struct CapabilityPermission {
  std::string reference{};  // "<namespace>:<identifier>", e.g. "fs:allow-watch"
  std::optional<ScopeLists> scope{};
};

// The grants of one capability as written: whom it applies to and what it names.
struct Capability {
  std::string identifier{};
  ExecutionContext context{};
  std::vector<std::string> windows{};
  std::vector<std::string> webviews{};
  std::vector<CapabilityPermission> permissions{};

  // `main-capability` as compiled from manifest/capabilities/main-capability.json,
  // with the build's vendor web domain and release host filled in.
  static Capability main_capability();
};

// A capability expanded through the manifest table; text keys in byte-wise order.
struct ResolvedGrants {
  using CommandTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

  CommandTable allowed_commands;
  CommandTable denied_commands;
  std::map<std::uint64_t, ScopeLists> command_scopes{};
  std::map<std::string, ScopeLists, std::less<>> global_scopes{};
};

// A capability that names something the table does not hold, or a label pattern that
// does not compile. The built-in data never raises it.
class GrantBuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name under which a namespace's commands are called: the core areas drop their
// "core:" prefix ("core:path" -> "path"); other namespaces keep their key.
std::string service_name_of(std::string_view namespace_key);

// "plugin:<service>|<command>", the name the page sends for a service command.
std::string grant_key(std::string_view namespace_key, std::string_view command);

// Expands every permission the capability names, sets and defaults standing for
// their members in order. Each allowed (denied) command adds one entry under its key;
// a permission with commands and a scope gets the next scope id (from 1); the scope
// values of a permission without commands join its service's global scope.
ResolvedGrants resolve_grants(const ManifestTable& table, const Capability& capability);

}  // namespace shell::acl
