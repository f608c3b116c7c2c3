#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell::acl {

// One value of a scope: null, boolean, number, text, list or map (keys in byte-wise
// order). Every value this program carries is a one-entry map, "url" or "path" to text.
class ScopeItem {
 public:
  using List = std::vector<ScopeItem>;
  using Map = std::map<std::string, ScopeItem, std::less<>>;
  using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Map>;

  ScopeItem() = default;
  explicit ScopeItem(Value value) : value_(std::move(value)) {}

  // The one-entry map {key: text}, the form of every url and path value.
  static ScopeItem text_entry(std::string key, std::string text);

  const Value& value() const { return value_; }

  // The text under `key` when this is a map holding text there.
  std::optional<std::string_view> text_member(std::string_view key) const;

  friend bool operator==(const ScopeItem&, const ScopeItem&) = default;

 private:
  Value value_{};
};

// The scope values of one command or one service.
struct ScopeLists {
  std::vector<ScopeItem> allow{};
  std::vector<ScopeItem> deny{};

  friend bool operator==(const ScopeLists&, const ScopeLists&) = default;
};

}  // namespace shell::acl
