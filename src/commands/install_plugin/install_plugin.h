// install_plugin: downloads the COGS plugin into the folder "plugins" beside
// the show file, then passes the show file through the show server's plugin
// path and writes the answer over it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/net/trust_store.h"
#include "src/commands/command_result.h"
#include "src/commands/file_commands.h"
#include "src/commands/install_plugin/install_settings.h"

namespace commands::plugin {

inline constexpr const char* kPluginFolderName = "com.zidivezuravered.cogs.plugin";
inline constexpr const char* kArchivePath =
    "/quenby-releases/cogs/plugin/com.zidivezuravered.cogs.plugin.tar.gz";

// Where the plugin archive comes from.
struct PluginSource {
  std::string release_host;  // host, or host:port
  // Who must certify it; nothing: an authority of the system's trust store.
  std::optional<shell::net::TrustStore> trust;

  // The release host of this build.
  static PluginSource built_in();
  std::string archive_url() const { return "https://" + release_host + kArchivePath; }
};

// Writes the show server's answer over the show file at `path`.
using WriteBack = std::function<CommandResult(const std::string& path, const std::string& text)>;

// Everything after the settings have been read: the download, the exchange of
// the plugin folder, the plugin exchange with the show server and the
// write-back. The show file is read held to `admits`, as read_file holds it.
// Blocks for as long as the network takes: never on the GUI thread.
CommandResult install_plugin(const InstallSettings& settings, const PluginSource& source,
                             const WriteBack& write_back, const ScopeCheck& admits = {});

}  // namespace commands::plugin
