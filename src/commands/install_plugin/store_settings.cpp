#include "commands/install_plugin/store_settings.h"

#include "shell/services/store/store_service.h"

namespace commands::plugin {

SettingsSource settings_from_store(const shell::ServiceContext* app) {
  return [app]() -> std::optional<LoadedSettings> {
    auto* store = app ? shell::find_service<shell::StoreService>(*app, "store") : nullptr;
    if (!store) return std::nullopt;
    return std::nullopt;
  };
}

}  // namespace commands::plugin
