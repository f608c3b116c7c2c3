/*
 * Checks the loaded settings store and reports the first value that is missing or of the wrong
 * type. Also finds the plugins folder from the show file's path by string handling alone.
 */
#include "src/commands/install_plugin/install_settings.h"

namespace commands::plugin {

shell::Expected<InstallSettings> check_settings(const std::optional<LoadedSettings>& loaded) {
  if (!loaded) return shell::Unexpected{"Store not configured"};
  if (!loaded->quenby) return shell::Unexpected{"Quenby not configured"};
  if (!loaded->cogs) return shell::Unexpected{"Cogs file not configured"};
  // Only cogs is checked here; quenby is passed on as raw JSON.
  if (!loaded->cogs->is_string()) return shell::Unexpected{"Expected a string in JSON value"};
  return InstallSettings{*loaded->quenby, loaded->cogs->get<std::string>()};
}

shell::Expected<std::string> plugins_folder_beside(const std::string& show_file) {
  std::string_view path = show_file;
  // "a/show.cogs/" names the same file as "a/show.cogs".
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path.empty() || path == "/") return shell::Unexpected{"Failed to get parent directory"};
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string("plugins");  // beside a relative name
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.ends_with('/')) parent.remove_suffix(1);
  // For example, "/show.cogs" leaves an empty parent and gives "/plugins", while "a//b.cogs" gives
  // "a/plugins".
  if (parent.empty() || parent == "/") return std::string("/plugins");
  return std::string(parent) + "/plugins";
}

}  // namespace commands::plugin
