// The settings store as install_plugin finds it: through the store service of
// the application that the call came from.
#pragma once

#include "shell/services/service_context.h"
#include "src/commands/install_plugin/install_settings.h"

namespace commands::plugin {

// Reads "settings.json" among the stores that the page has loaded in this run,
// through the store service that `context` reaches (a call's context).
SettingsSource settings_from_store(const shell::ServiceContext* context);

}  // namespace commands::plugin
