/*
 * Turns a store service into a settings source that reads "settings.json" again each time it is
 * called.
 */
#include "src/commands/install_plugin/store_settings.h"

namespace commands::plugin {
namespace {
constexpr const char* kSettingsFile = "settings.json";
}

SettingsSource settings_from_store(const shell::StoreService* store) {
  return [store]() -> std::optional<LoadedSettings> {
    // With no store, or with the file not loaded, there are no settings at all.
    if (!store || !store->is_loaded(kSettingsFile)) return std::nullopt;
    return LoadedSettings{store->loaded_value(kSettingsFile, "quenby"),
                          store->loaded_value(kSettingsFile, "cogs")};
  };
}

}  // namespace commands::plugin
