// The settings store as install_plugin reads it: through the store service
// that it is handed where the program is put together.
#pragma once

#include "shell/services/store/store_service.h"
#include "src/commands/install_plugin/install_settings.h"

namespace commands::plugin {

// Reads "settings.json" among the stores that the page has loaded in this run,
// through `store`, which must outlive every install that reads it; with no
// store, the settings are never there.
SettingsSource settings_from_store(const shell::StoreService* store);

}  // namespace commands::plugin
