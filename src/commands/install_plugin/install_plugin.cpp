#include "src/commands/install_plugin/install_plugin.h"

#include <cstdio>
#include <filesystem>

#include "generated/app_manifest.h"
#include "shell/net/blocking_http.h"
#include "shell/net/body_text.h"
#include "src/commands/file_commands.h"
#include "src/commands/install_plugin/plugin_archive.h"
#include "src/commands/install_plugin/plugin_exchange.h"
#include "src/commands/install_plugin/plugin_replacement.h"

namespace commands::plugin {
namespace {

namespace fs = std::filesystem;

shell::net::HttpClientSettings client_settings(const PluginSource& source) {
  shell::net::HttpClientSettings settings;
  settings.trust = source.trust;
  return settings;
}

shell::Expected<std::string> download_archive(const PluginSource& source) {
  shell::net::BlockingHttpRequest download(client_settings(source));
  // The status is not looked at: whatever comes is checked as an archive.
  if (!download.send({"GET", source.archive_url(), {}, {}})) {
    return shell::Unexpected{"Error downloading plugin"};
  }
  auto body = download.read_body();
  if (!body) return shell::Unexpected{"Error downloading plugin"};
  return body;
}

CommandResult exchange_show_file(const InstallSettings& settings, const PluginSource& source,
                                 const WriteBack& write_back, const ScopeCheck& admits) {
  std::printf("Reading cogs from %s\n", settings.cogs.c_str());
  std::fflush(stdout);
  const CommandResult show = read_file(settings.cogs, admits);
  if (!show) return shell::Unexpected{"Error reading cogs file"};
  const auto& show_text = show->get_ref<const std::string&>();
  if (!settings.quenby.is_string()) return shell::Unexpected{"Expected a string in JSON value"};

  // Anything beyond a host would send the show file elsewhere than port 8000
  // of the show server, and write that server's answer over it.
  const auto url = plugin_exchange_url(settings.quenby.get_ref<const std::string&>());
  if (!url) return shell::Unexpected{"Failed to send post request"};

  shell::net::BlockingHttpRequest exchange(client_settings(source));
  const shell::net::HttpRequest request{
      "POST", *url, {{"Content-Type", "application/json"}}, plugin_request_body(show_text)};
  const auto head = exchange.send(request);
  if (!head) return shell::Unexpected{"Failed to send post request"};
  if (head->status != 200) return shell::Unexpected{"Error updating plugin"};
  const auto body = exchange.read_body();
  if (!body) return shell::Unexpected{"Error parsing response"};
  return write_back(settings.cogs, shell::net::body_text(*body, head->charset));
}

}  // namespace

PluginSource PluginSource::built_in() {
  return {std::string(manifest::kReleaseHost), std::nullopt};
}

CommandResult install_plugin(const InstallSettings& settings, const PluginSource& source,
                             const WriteBack& write_back, const ScopeCheck& admits) {
  // Nothing goes beside a show file that a swapped link has taken out of the scope.
  if (auto refusal = scope_refusal(settings.cogs, admits)) {
    return shell::Unexpected{"Failed to read file: " + *refusal};
  }
  const auto plugins = plugins_folder_beside(settings.cogs);
  if (!plugins) return shell::Unexpected{plugins.error()};
  std::error_code error;
  if (!fs::exists(*plugins, error)) return shell::Unexpected{"Plugins folder not found"};

  auto bytes = download_archive(source);
  if (!bytes) return shell::Unexpected{bytes.error()};
  // The whole archive is checked before the installed plugin is touched, so
  // that an error page, a cut-off download or a gzip bomb leaves the
  // operator's plugin in place.
  const auto archive = check_plugin_archive(*bytes);
  bytes = std::string();  // only the decompressed tar is needed from here on
  if (!archive) return shell::Unexpected{"Error unpacking plugin"};
  // The new plugin is written beside the old one, which stays as it was
  // until the new one is whole.
  auto replacement = PluginReplacement::begin(*plugins, kPluginFolderName);
  if (!replacement) return shell::Unexpected{"Error deleting plugin folder"};
  if (!replacement.value().replace(*archive)) return shell::Unexpected{"Error unpacking plugin"};

  return exchange_show_file(settings, source, write_back, admits);
}

}  // namespace commands::plugin
