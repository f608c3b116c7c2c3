// The plugin folder in "plugins" replaced by what the plugin archive holds,
// without ever leaving it half written: the archive is written into a hidden
// folder beside it, which takes the old folder's place only once it is whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "shell/core/expected.h"
#include "src/commands/install_plugin/plugin_archive.h"

namespace commands::plugin {

// The hidden folder in "plugins" that a replacement writes into. Whatever an
// install that was stopped left there is removed by the next one.
inline constexpr const char* kStagingFolderName = ".com.zidivezuravered.cogs.plugin.installing";

class PluginReplacement {
 public:
  // Nothing changes when what stands at the plugin folder's path is no folder
  // or link (a plain file is kept), or when the hidden folder that an earlier
  // install left cannot be removed: the error says which.
  static shell::Expected<PluginReplacement> begin(const std::string& plugins_folder,
                                                  const std::string& plugin_name);

  // Writes the archive into the hidden folder; then moves what it holds beside
  // the plugin folder into "plugins", and exchanges the new plugin folder for
  // the old one, which goes with the hidden folder. The old plugin folder is
  // kept as it was when this fails. The number of entries written.
  shell::Expected<std::size_t> replace(const CheckedArchive& archive);

  // Removes the hidden folder with whatever is left in it.
  ~PluginReplacement();
  PluginReplacement(PluginReplacement&& other) noexcept;
  PluginReplacement& operator=(PluginReplacement&&) = delete;

 private:
  PluginReplacement(std::string plugins_folder, std::string plugin_name)
      : plugins_(std::move(plugins_folder)), plugin_(std::move(plugin_name)) {}

  std::string staging() const { return plugins_ + "/" + kStagingFolderName; }

  std::string plugins_;
  std::string plugin_;
  bool staging_made_ = false;
};

}  // namespace commands::plugin
