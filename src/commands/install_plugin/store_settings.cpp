#include "src/commands/install_plugin/store_settings.h"

#include "shell/services/store/store_service.h"

namespace commands::plugin {
namespace {
constexpr const char* kSettingsFile = "settings.json";
}

SettingsSource settings_from_store(const shell::ServiceContext* context) {
  return [context]() -> std::optional<LoadedSettings> {
    auto* store = context ? shell::find_service<shell::StoreService>(*context, "store") : nullptr;
    if (!store || !store->is_loaded(kSettingsFile)) return std::nullopt;
    return LoadedSettings{store->loaded_value(kSettingsFile, "quenby"),
                          store->loaded_value(kSettingsFile, "cogs")};
  };
}

}  // namespace commands::plugin
