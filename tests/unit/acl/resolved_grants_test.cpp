/*
 * Checks resolve_grants, which expands a capability's permission references through a
 * ManifestTable into ResolvedGrants. The result holds allowed and denied command tables keyed
 * "plugin:service|command", with one entry for each permission that grants the command, plus
 * command scopes numbered from 1 and per-service global scopes. The first group pins down the
 * result for the builtin table and the main capability. A small hand-built table then shows
 * nesting, scope placement, deny lists and build errors one rule at a time. The last test checks
 * grant_key.
 */
#include "shell/acl/resolved_grants.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shell/acl/manifest_table.h"

namespace shell::acl {
namespace {

// Resolved once and shared by the MainCapabilityGrants tests.
const ResolvedGrants& main_grants() {
  static const ResolvedGrants grants =
      resolve_grants(ManifestTable::builtin(), Capability::main_capability());
  return grants;
}

// Splits on any whitespace, so the multi-line string literals in kExpectedGrants can break
// anywhere between words.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> result;
  for (std::string word; in >> word;) result.push_back(word);
  return result;
}

// The granted commands by service, in byte-wise order; ":2" and ":3" give the number
// of entries where a command is granted by more than one permission.
const std::vector<std::pair<std::string, std::string>> kExpectedGrants{
    {"app", "identifier name shell_version version"},
    {"autostart", "disable enable is_enabled"},
    {"dialog", "ask confirm message open save"},
    {"event", "emit emit_to listen unlisten"},
    {"fs",
     "copy_file create exists:2 fstat ftruncate lstat mkdir:2 open read read_dir:2 read_file:2 "
     "read_text_file:3 read_text_file_lines:2 read_text_file_lines_next:2 remove rename "
     "scope-app-index scope-app-recursive seek stat truncate unwatch watch:2 write write_file "
     "write_text_file:2"},
    {"http", "fetch fetch_cancel fetch_read_body fetch_send"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove "
     "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
     "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"notification",
     "batch cancel check_permissions create_channel delete_channel get_active get_pending "
     "is_permission_granted list_channels notify permission_state register_action_types "
     "register_listener remove_active request_permission show"},
    {"opener", "open_url reveal_item_in_dir"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"process", "exit restart"},
    {"resources", "close"},
    {"store",
     "clear delete entries get get_store has keys length load reload reset save set values"},
    {"tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", "check download download_and_install install"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window",
     "available_monitors current_monitor cursor_position get_all_windows inner_position "
     "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
     "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
     "is_resizable is_visible monitor_from_point outer_position outer_size primary_monitor "
     "scale_factor theme title"},
};

// Each word becomes a key with its expected entry count. "exists:2" maps to "plugin:fs|exists"
// with count 2, and a word with no colon keeps count 1, since substr(0, npos) returns the whole
// word.
TEST(MainCapabilityGrants, AllowExactlyTheListedCommandsWithTheirEntryCounts) {
  std::map<std::string, size_t> expected;
  for (const auto& [service, commands] : kExpectedGrants) {
    for (const auto& word : words(commands)) {
      const auto colon = word.find(':');
      const size_t count = colon == std::string::npos ? 1 : std::stoul(word.substr(colon + 1));
      expected["plugin:" + service + "|" + word.substr(0, colon)] = count;
    }
  }
  std::map<std::string, size_t> actual;
  size_t entries = 0;
  for (const auto& [key, grant_entries] : main_grants().allowed_commands) {
    actual[key] = grant_entries.size();
    entries += grant_entries.size();
  }
  EXPECT_EQ(actual, expected);
  // 161 keys and 171 entries: the nine fs words that carry a count add 10 extra entries
  // (read_text_file:3 adds 2, each ":2" adds 1).
  EXPECT_EQ(actual.size(), 161u);
  EXPECT_EQ(entries, 171u);
  EXPECT_TRUE(main_grants().denied_commands.empty());
}

TEST(MainCapabilityGrants, KeysIterateInByteWiseOrder) {
  const auto& allowed = main_grants().allowed_commands;
  ASSERT_FALSE(allowed.empty());
  // The first key after the last "app" key is autostart's first one, and window's "title" is last.
  // Together these show the table iterates as a byte-wise sorted map.
  EXPECT_EQ(allowed.begin()->first, "plugin:app|identifier");
  EXPECT_EQ(std::next(allowed.find("plugin:app|version"))->first, "plugin:autostart|disable");
  EXPECT_EQ(allowed.rbegin()->first, "plugin:window|title");
}

// Every entry of the main capability is local, is limited to window "main" by one pattern, and has
// no webview patterns. Only http keys carry a scope id.
TEST(MainCapabilityGrants, EveryEntryIsLocalToWindowMainOnly) {
  for (const auto& [key, entries] : main_grants().allowed_commands) {
    for (const auto& entry : entries) {
      SCOPED_TRACE(key);
      EXPECT_EQ(entry.context.kind, ExecutionContext::Kind::local);
      ASSERT_EQ(entry.window_patterns.size(), 1u);
      EXPECT_EQ(entry.window_patterns.front().pattern(), "main");
      EXPECT_TRUE(entry.webview_patterns.empty());
      EXPECT_EQ(entry.scope_id.has_value(), key.starts_with("plugin:http|"));
    }
  }
}

// The ids 1 to 4 follow the member order of http's default (fetch, fetch_cancel, fetch_read_body,
// fetch_send). Each id holds its own copy of the same three-URL allow list.
TEST(MainCapabilityGrants, HttpCommandsCarryScopesOneToFourInDefaultOrder) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases{
      {"plugin:http|fetch", 1},
      {"plugin:http|fetch_cancel", 2},
      {"plugin:http|fetch_read_body", 3},
      {"plugin:http|fetch_send", 4},
  };
  const std::vector<ScopeItem> allow_list{
      ScopeItem::text_entry("url", "http://*:8000"),
      ScopeItem::text_entry("url", std::string("https://*.") + QUENBY_VENDOR_WEB_DOMAIN),
      ScopeItem::text_entry("url", std::string("https://") + QUENBY_RELEASE_HOST),
  };
  for (const auto& [key, id] : cases) {
    SCOPED_TRACE(key);
    const auto& entries = main_grants().allowed_commands.at(key);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().scope_id, id);
    const auto& scope = main_grants().command_scopes.at(id);
    EXPECT_EQ(scope.allow, allow_list);
    EXPECT_TRUE(scope.deny.empty());
  }
  EXPECT_EQ(main_grants().command_scopes.size(), 4u);
}

// Only fs and opener get global scopes. The two $APPLOCALDATA paths appear twice in fs because
// duplicate values are kept, not merged.
TEST(MainCapabilityGrants, GlobalScopesOfFileSystemAndOpener) {
  const auto& globals = main_grants().global_scopes;
  ASSERT_EQ(globals.size(), 2u);
  const ScopeLists fs{.allow = {ScopeItem::text_entry("path", "$APPLOCALDATA"),
                                ScopeItem::text_entry("path", "$APPLOCALDATA/**"),
                                ScopeItem::text_entry("path", "$APPLOCALDATA"),
                                ScopeItem::text_entry("path", "$APPLOCALDATA/**")}};
  const ScopeLists opener{.allow = {ScopeItem::text_entry("url", "mailto:*"),
                                    ScopeItem::text_entry("url", "tel:*"),
                                    ScopeItem::text_entry("url", "http://*"),
                                    ScopeItem::text_entry("url", "https://*")}};
  EXPECT_EQ(globals.at("fs"), fs);
  EXPECT_EQ(globals.at("opener"), opener);
}

// A small hand-made table shows the expansion rules one at a time.
ManifestTable sample_table() {
  // Returns an identifier and definition pair, ready for permissions.insert.
  const auto permission = [](std::string identifier, std::vector<std::string> allow,
                             std::vector<std::string> deny = {},
                             std::optional<std::vector<ScopeItem>> scope = std::nullopt) {
    return std::pair{identifier, PermissionDef{.identifier = identifier,
                                               .allowed_commands = std::move(allow),
                                               .denied_commands = std::move(deny),
                                               .scope_allow = std::move(scope)}};
  };
  // "inner" is nested inside "outer", "loop" names itself, and the default expands through
  // "outer".
  PermissionManifest tools;
  tools.permissions.insert(permission("allow-cut", {"cut"}));
  tools.permissions.insert(permission("allow-paste", {"paste"}));
  tools.permissions.insert(permission("deny-paste", {}, {"paste"}));
  tools.permissions.insert(
      permission("scope-desk", {}, {}, std::vector{ScopeItem::text_entry("path", "/desk")}));
  tools.permissions.insert(
      permission("scoped-cut", {"cut"}, {}, std::vector{ScopeItem::text_entry("path", "/own")}));
  tools.permission_sets.emplace("inner",
                                PermissionSetDef{.identifier = "inner", .members = {"allow-cut"}});
  tools.permission_sets.emplace(
      "outer", PermissionSetDef{.identifier = "outer", .members = {"inner", "allow-paste"}});
  tools.permission_sets.emplace("loop",
                                PermissionSetDef{.identifier = "loop", .members = {"loop"}});
  tools.default_permission = PermissionSetDef{.identifier = "default", .members = {"outer"}};

  PermissionManifest core_area;
  core_area.permissions.insert(permission("allow-look", {"look"}));
  core_area.default_permission =
      PermissionSetDef{.identifier = "default", .members = {"allow-look"}};
  // core's default reaches core:area's permissions only through the full reference
  // "core:area:default".
  PermissionManifest core;
  core.default_permission =
      PermissionSetDef{.identifier = "default", .members = {"core:area:default"}};

  ManifestTable::Map map;
  map.emplace("tools", std::move(tools));
  map.emplace("core:area", std::move(core_area));
  map.emplace("core", std::move(core));
  return ManifestTable(std::move(map));
}

Capability capability_naming(std::vector<CapabilityPermission> permissions) {
  return Capability{
      .identifier = "sample", .windows = {"main"}, .permissions = std::move(permissions)};
}

// "tools:default" expands through outer and inner to allow-cut and allow-paste. "core:default"
// expands to allow-look, keyed "plugin:area|look". The direct "tools:allow-cut" adds a second cut
// entry instead of being merged.
TEST(GrantExpansion, NestedSetsAndDefaultsStandForTheirMembersInOrder) {
  const auto grants =
      resolve_grants(sample_table(),
                     capability_naming({{"tools:default"}, {"core:default"}, {"tools:allow-cut"}}));
  std::map<std::string, size_t> counts;
  for (const auto& [key, entries] : grants.allowed_commands) counts[key] = entries.size();
  EXPECT_EQ(counts,
            (std::map<std::string, size_t>{
                {"plugin:area|look", 1}, {"plugin:tools|cut", 2}, {"plugin:tools|paste", 1}}));
  EXPECT_TRUE(grants.command_scopes.empty());
}

// References are resolved in capability order. scope-desk has no commands and takes no id, outer's
// two members then take ids 1 and 2, and scoped-cut takes 3.
TEST(GrantExpansion, ScopesBecomeCommandScopesOrGlobalScopes) {
  const ScopeLists inline_scope{.allow = {ScopeItem::text_entry("path", "/inline")}};
  const auto grants = resolve_grants(
      sample_table(),
      capability_naming(
          {{"tools:scope-desk"}, {"tools:outer", inline_scope}, {"tools:scoped-cut"}}));
  // "scope-desk" has no commands: its values join the service's global scope.
  EXPECT_EQ(grants.global_scopes.at("tools").allow,
            std::vector{ScopeItem::text_entry("path", "/desk")});
  // Each command-bearing member of "outer" gets its own id, in member order.
  EXPECT_EQ(grants.allowed_commands.at("plugin:tools|cut")[0].scope_id, 1u);
  EXPECT_EQ(grants.allowed_commands.at("plugin:tools|paste")[0].scope_id, 2u);
  // Both ids of "outer" hold the capability's inline scope, one copy for each member.
  EXPECT_EQ(grants.command_scopes.at(1), inline_scope);
  EXPECT_EQ(grants.command_scopes.at(2), inline_scope);
  // A permission with commands and a scope of its own gets an id as well.
  EXPECT_EQ(grants.allowed_commands.at("plugin:tools|cut")[1].scope_id, 3u);
  EXPECT_EQ(grants.command_scopes.at(3).allow, std::vector{ScopeItem::text_entry("path", "/own")});
}

// A deny-only permission adds its command to the denied table and nothing to the allowed one.
TEST(GrantExpansion, DenyListsFillTheDeniedTable) {
  const auto grants = resolve_grants(sample_table(), capability_naming({{"tools:deny-paste"}}));
  EXPECT_TRUE(grants.allowed_commands.empty());
  ASSERT_EQ(grants.denied_commands.count("plugin:tools|paste"), 1u);
}

// Each reference fails for a different reason: an unknown permission, an unknown namespace, no
// namespace, an empty identifier, and a set that contains itself. A window pattern that cannot be
// parsed ("main[") also throws GrantBuildError.
TEST(GrantExpansion, BadReferencesAndPatternsStopTheBuild) {
  const std::vector<std::string> references{"tools:nothing", "nowhere:default", "allow-cut",
                                            "tools:", "tools:loop"};
  for (const auto& reference : references) {
    SCOPED_TRACE(reference);
    EXPECT_THROW(resolve_grants(sample_table(), capability_naming({{reference}})), GrantBuildError);
  }
  Capability bad_window = capability_naming({{"tools:allow-cut"}});
  bad_window.windows = {"main["};
  EXPECT_THROW(resolve_grants(sample_table(), bad_window), GrantBuildError);
}

// Only a "core:" prefix is dropped. The bare "core" namespace is kept as "plugin:core|x".
TEST(GrantKeys, CoreAreasDropTheirPrefix) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"core:path", "join", "plugin:path|join"},
      {"fs", "read_text_file", "plugin:fs|read_text_file"},
      {"http", "fetch", "plugin:http|fetch"},
      {"core", "x", "plugin:core|x"},
  };
  for (const auto& [ns, command, key] : cases) EXPECT_EQ(grant_key(ns, command), key);
}

}  // namespace
}  // namespace shell::acl
