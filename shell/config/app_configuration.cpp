/*
 * Looks up a window record by label, the first match winning, and a service's settings by name;
 * either gives null when absent.
 */
#include "shell/config/app_configuration.h"

namespace shell {

const WindowSettings* AppConfiguration::window(std::string_view label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

const nlohmann::ordered_json* AppConfiguration::plugin_settings(std::string_view service) const {
  const auto it = plugins.find(std::string(service));
  return it == plugins.end() ? nullptr : &it->second;
}

}  // namespace shell
