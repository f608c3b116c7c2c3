/*
 * Builds the one-entry {key: text} scope values and reads text back out of a map-shaped value.
 */
#include "shell/acl/scope_item.h"

namespace shell::acl {

ScopeItem ScopeItem::text_entry(std::string key, std::string text) {
  Map map;
  map.emplace(std::move(key), ScopeItem(Value(std::move(text))));
  return ScopeItem(Value(std::move(map)));
}

// Returns nullopt for a non-map value, a missing key or a non-text member. The returned view
// points into this item.
std::optional<std::string_view> ScopeItem::text_member(std::string_view key) const {
  const auto* map = std::get_if<Map>(&value_);
  if (map == nullptr) return std::nullopt;
  const auto found = map->find(key);
  if (found == map->end()) return std::nullopt;
  const auto* text = std::get_if<std::string>(&found->second.value_);
  if (text == nullptr) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace shell::acl
