/*
 * Builds the application context from constants generated into the executable: the configuration
 * with its one window, development address, icons and updater settings; the embedded assets; the
 * package identity with its parsed version; and a command authority from the built-in manifests. A
 * development address or version that fails to parse throws, so no context is returned half built.
 */
#include "src/lib/app_context.h"

#include <gio/gio.h>

#include <stdexcept>

#include "generated/app_manifest.h"
#include "generated/default_icon.h"

namespace lib {
namespace {

// Copies a view into an owned string, since the configuration's fields are strings.
std::string text(std::string_view s) {
  return std::string(s);
}

shell::WindowSettings main_window() {
  shell::WindowSettings window;  // the shell's defaults, but for what the manifest sets
  window.label = text(manifest::kWindowLabel);
  window.title = text(manifest::kWindowTitle);
  window.width = manifest::kWindowWidth;
  window.height = manifest::kWindowHeight;
  // The start page is fixed here rather than taken from the manifest.
  window.url = "index.html";
  return window;
}

// A build-time item; checked as a URL all the same, as the configuration carries it.
void check_dev_url(std::string_view url) {
  // Parsed with no flags; a failure throws and ends the building of the context.
  if (!g_uri_is_valid(text(url).c_str(), G_URI_FLAGS_NONE, nullptr)) {
    throw std::runtime_error("the development address is not a URL: " + text(url));
  }
}

}  // namespace

shell::AppContext create_app_context() {
  shell::AppConfiguration config;
  config.product_name = text(manifest::kProductName);
  config.version = text(manifest::kVersion);
  config.identifier = text(manifest::kIdentifier);
  config.windows = {main_window()};

  check_dev_url(manifest::kDevUrl);
  config.dev_url = text(manifest::kDevUrl);
  config.frontend_dist = text(manifest::kFrontendDist);
  for (auto icon : manifest::kBundleIcons) config.bundle_icons.emplace_back(icon);

  nlohmann::ordered_json updater = nlohmann::ordered_json::object();
  updater["endpoints"] = nlohmann::ordered_json::array({text(manifest::kUpdaterEndpoint)});
  updater["pubkey"] = text(manifest::kUpdaterPubkey);
  config.plugins.emplace("updater", std::move(updater));

  shell::EmbeddedAssetTable assets(shell::generated::kEmbeddedAssetData);

  // The package identity needs the version parsed; one that fails to parse throws, naming the
  // string already held in the configuration.
  auto version = shell::SemanticVersion::parse(manifest::kVersion);
  if (!version)
    throw std::runtime_error("the version is not a semantic version: " + config.version);
  shell::PackageIdentity package{text(manifest::kProductName), *version, text(manifest::kAuthors),
                                 text(manifest::kDescription), text(manifest::kProductName)};

  auto manifests = shell::acl::ManifestTable::builtin();
  // Grants are resolved only for the main capability, then moved with the manifests into one
  // shared authority that cannot be changed.
  auto grants = shell::acl::resolve_grants(manifests, shell::acl::Capability::main_capability());
  auto authority =
      std::make_shared<const shell::acl::CommandAuthority>(std::move(manifests), std::move(grants));

  return shell::AppContext{std::move(config), assets,
                           shell::WindowIcon{32, 32, generated::kDefaultIconRgba},
                           std::move(package), std::move(authority)};
}

}  // namespace lib
