// What acl_codegen reads from manifest/: the permissions of each namespace and the
// capability of the program's window.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace acl_codegen {

// A malformed or inconsistent input; its message names it.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ScopeValue {
  std::string key{};
  std::string text{};
};

struct ScopeList {
  bool present = false;
  std::vector<ScopeValue> values{};
};

struct Permission {
  std::vector<std::string> allowed{};
  std::vector<std::string> denied{};
  ScopeList scope_allow{};
  ScopeList scope_deny{};
};

struct Manifest {
  std::map<std::string, Permission> permissions{};  // std::string orders byte-wise
  std::map<std::string, std::vector<std::string>> sets{};
  std::vector<std::string> default_members{};
};

struct CapabilityPermission {
  std::string reference{};
  bool has_scope = false;
  ScopeList scope_allow{};
  ScopeList scope_deny{};
};

struct Capability {
  std::string identifier{};
  std::vector<std::string> windows{};
  std::vector<std::string> webviews{};
  std::vector<CapabilityPermission> permissions{};
};

}  // namespace acl_codegen
