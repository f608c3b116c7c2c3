// What install_plugin reads of the settings store "settings.json": the show
// server's address `quenby` and the show file's path `cogs`.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/core/expected.h"

namespace commands::plugin {

struct LoadedSettings {
  std::optional<nlohmann::json> quenby;  // nothing when the key is absent
  std::optional<nlohmann::json> cogs;
};

// The store's values, or nothing when the page has not loaded the store in
// this run. Called on the GUI thread.
using SettingsSource = std::function<std::optional<LoadedSettings>()>;

struct InstallSettings {
  nlohmann::json quenby;  // checked to be a string only when the show file goes out
  std::string cogs;
};

// The settings, or the error text of the first that is missing or no string.
shell::Expected<InstallSettings> check_settings(const std::optional<LoadedSettings>& loaded);

// The folder "plugins" beside the show file, or "Failed to get parent
// directory" when the path has no parent (the empty text, or "/" alone).
shell::Expected<std::string> plugins_folder_beside(const std::string& show_file);

}  // namespace commands::plugin
