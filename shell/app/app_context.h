// What the shell is given at build time: the configuration, the page, the
// icon, the package identity and the command authority.
#pragma once

#include <memory>
#include <optional>

#include "shell/acl/command_authority.h"
#include "shell/assets/embedded_asset_table.h"
#include "shell/config/app_configuration.h"
#include "shell/config/window_icon.h"

namespace shell {

struct AppContext {
  AppConfiguration configuration;
  EmbeddedAssetTable assets;
  std::optional<WindowIcon> default_window_icon;
  PackageIdentity package;
  // Holds the grants of the page; shared because it is not movable (it has its own lock).
  std::shared_ptr<const acl::CommandAuthority> authority;
};

}  // namespace shell
