// The configuration built into the program: its identity, its windows, its
// security settings and the settings of each service that takes some.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/semver.h"

namespace shell {

// One window record. Every default is the shell's own default for a missing setting.
struct WindowSettings {
  std::string label = "main";
  bool created_by_shell = true;
  std::string url = "index.html";  // a page of the embedded assets
  std::optional<std::string> user_agent;
  bool drag_drop = true;
  bool centered = false;
  std::optional<double> x, y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<bool> kept_within_monitor;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Untitled";
  bool fullscreen = false;
  bool focused = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_class;
  std::optional<std::string> theme;  // none: follow the desktop's preference
  int title_bar_style = 0;           // the first style: a visible title bar
  std::optional<std::string> title_bar_buttons_position;
  bool hidden_title = false;
  bool first_click_passed_through = false;
  std::optional<std::string> tab_group;
  std::optional<std::string> extra_engine_arguments;
  bool shadow = true;
  std::optional<std::string> window_effects;
  bool private_browsing = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_keys = false;
  bool engine_extensions = false;
  bool secure_app_scheme = false;
  std::optional<bool> devtools;
  std::optional<std::string> background_color;
  std::optional<std::string> throttling_when_hidden;
  bool scripts_disabled = false;
  bool link_previews = true;
  bool keyboard_accessory_bar_disabled = false;
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool asset_csp_modification_off = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  std::vector<std::string> capabilities;
  std::optional<std::map<std::string, std::string>> headers;
};

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppConfiguration {
  std::string product_name;
  std::optional<std::string> main_binary_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  bool global_api_object = false;
  // Build-time items the running program does not use.
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  // Per service name, the settings the service is given (here only "updater").
  std::map<std::string, nlohmann::ordered_json> plugins;

  const WindowSettings* window(std::string_view label) const;
  const nlohmann::ordered_json* plugin_settings(std::string_view service) const;
};

}  // namespace shell
