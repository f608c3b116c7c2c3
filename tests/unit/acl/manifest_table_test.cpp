/*
 * Checks the builtin ManifestTable: its namespace keys, the counts of permissions, sets and
 * default members in each namespace, the hyphenated allow and deny pairs, the stored order of
 * default members, and the fs scope permissions and sets. The helpers share one static table. A
 * failed lookup is recorded as a test failure and returns an empty value, so a loop over rows goes
 * on to report the rest.
 */
#include "shell/acl/manifest_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace shell::acl {
namespace {

// Built once on first use and shared read-only by every test in this file.
const ManifestTable& table() {
  static const ManifestTable built = ManifestTable::builtin();
  return built;
}

// EXPECT_NE records the failure without stopping the test; the streamed key says which namespace
// was missing. The static empty manifest gives callers something valid to read in that case.
const PermissionManifest& manifest(std::string_view key) {
  const auto* found = table().find(key);
  EXPECT_NE(found, nullptr) << key;
  static const PermissionManifest empty;
  return found ? *found : empty;
}

// Same pattern for a permission inside a namespace: a miss is reported, with both names, and an
// empty command list is returned.
std::vector<std::string> allowed(std::string_view ns, std::string_view identifier) {
  const auto* permission = manifest(ns).permission(identifier);
  EXPECT_NE(permission, nullptr) << ns << " " << identifier;
  return permission ? permission->allowed_commands : std::vector<std::string>{};
}

std::vector<std::string> paths(const std::vector<ScopeItem>& items) {
  std::vector<std::string> texts;
  for (const auto& item : items) texts.emplace_back(item.text_member("path").value_or("<none>"));
  return texts;
}

// Byte-wise order puts "core" before "core:app", because a prefix sorts first, and puts every
// "core:" key before "dialog".
TEST(ManifestTable, HoldsTheNineteenNamespacesInByteWiseOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : table().manifests()) keys.push_back(key);
  const std::vector<std::string> expected{
      "autostart", "core",           "core:app",     "core:event",   "core:image",  "core:menu",
      "core:path", "core:resources", "core:tray",    "core:webview", "core:window", "dialog",
      "fs",        "http",           "notification", "opener",       "process",     "store",
      "updater"};
  EXPECT_EQ(keys, expected);
  EXPECT_FALSE(table().has_app_manifest());
  EXPECT_EQ(table().find("__app-acl__"), nullptr);
}

// paired_commands is the number of "deny-" permissions other than "deny-default". Each of them
// should have an "allow-" twin.
struct NamespaceCounts {
  std::string key;
  size_t permissions;
  size_t paired_commands;
  size_t sets;
  size_t default_members;
};

// In most namespaces permissions equal twice the pairs (core:window: 148 = 2 × 74). opener has 7 =
// 2 × 3 + 1 for allow-default-urls. fs's 136 also includes its scope and group permissions. All
// 151 sets belong to fs.
TEST(ManifestTable, NamespaceCountsMatchThePublishedTable) {
  const std::vector<NamespaceCounts> cases{
      {"autostart", 6, 3, 0, 3},       {"core", 0, 0, 0, 9},
      {"core:app", 22, 11, 0, 4},      {"core:event", 8, 4, 0, 4},
      {"core:image", 10, 5, 0, 5},     {"core:menu", 44, 22, 0, 22},
      {"core:path", 16, 8, 0, 8},      {"core:resources", 2, 1, 0, 1},
      {"core:tray", 22, 11, 0, 11},    {"core:webview", 34, 17, 0, 4},
      {"core:window", 148, 74, 0, 26}, {"dialog", 10, 5, 0, 5},
      {"fs", 136, 25, 151, 3},         {"http", 8, 4, 0, 4},
      {"notification", 32, 16, 0, 16}, {"opener", 7, 3, 0, 3},
      {"process", 4, 2, 0, 2},         {"store", 28, 14, 0, 14},
      {"updater", 8, 4, 0, 4},
  };
  size_t total_permissions = 0;
  size_t total_sets = 0;
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.key);
    const auto& found = manifest(expected.key);
    EXPECT_EQ(found.permissions.size(), expected.permissions);
    EXPECT_EQ(found.permission_sets.size(), expected.sets);
    ASSERT_TRUE(found.default_permission.has_value());
    EXPECT_EQ(found.default_permission->identifier, "default");
    // Every default has the identifier "default" and an empty description, whatever its members.
    EXPECT_EQ(found.default_permission->description, "");
    EXPECT_EQ(found.default_permission->members.size(), expected.default_members);
    const auto pairs =
        std::count_if(found.permissions.begin(), found.permissions.end(), [](const auto& entry) {
          return entry.first.starts_with("deny-") && entry.first != "deny-default";
        });
    // fs has two command-less "deny-webview-data-*" permissions besides its pairs.
    const size_t extra_denies = expected.key == "fs" ? 2 : 0;
    // For fs this expects 25 + 2 = 27 identifiers that start with "deny-".
    EXPECT_EQ(static_cast<size_t>(pairs), expected.paired_commands + extra_denies);
    EXPECT_FALSE(found.global_scope_schema.has_value());
    total_permissions += found.permissions.size();
    total_sets += found.permission_sets.size();
  }
  // 545 is the sum of the permissions column above, so a namespace that is missing from the rows
  // would show up here.
  EXPECT_EQ(total_permissions, 545u);
  EXPECT_EQ(total_sets, 151u);
}

// No permission carries a description, platforms, version or deny scope. The allow-scope items
// across all permissions total 145 + 4, and the 4 are opener's default URLs checked below.
TEST(ManifestTable, PermissionsCarryNoDescriptionPlatformsOrVersion) {
  size_t scope_values = 0;
  for (const auto& [key, found] : table().manifests()) {
    for (const auto& [identifier, permission] : found.permissions) {
      SCOPED_TRACE(key + " " + identifier);
      EXPECT_EQ(permission.identifier, identifier);
      EXPECT_FALSE(permission.description.has_value());
      EXPECT_FALSE(permission.platforms.has_value());
      EXPECT_FALSE(permission.version.has_value());
      EXPECT_FALSE(permission.scope_deny.has_value());
      if (permission.scope_allow) scope_values += permission.scope_allow->size();
    }
    // Sets keep an empty description, like the defaults.
    for (const auto& [identifier, set] : found.permission_sets) EXPECT_EQ(set.description, "");
  }
  EXPECT_EQ(scope_values, 145u + 4u);
}

struct PairCase {
  std::string ns;
  std::string command;
  std::string allow_identifier;
};

// The allow identifier is the command with "_" turned into "-" and "allow-" in front. The deny
// twin is formed by substr(6), which drops the six characters of "allow-": "allow-open-path"
// becomes "deny-open-path".
TEST(ManifestTable, AllowDenyPairsNameTheCommandWithHyphens) {
  const std::vector<PairCase> cases{
      {"core:path", "resolve_directory", "allow-resolve-directory"},
      {"core:app", "shell_version", "allow-shell-version"},
      {"core:window", "set_visible_on_all_workspaces", "allow-set-visible-on-all-workspaces"},
      {"notification", "is_permission_granted", "allow-is-permission-granted"},
      {"fs", "read_text_file", "allow-read-text-file"},
      {"opener", "open_path", "allow-open-path"},
  };
  for (const auto& pair : cases) {
    SCOPED_TRACE(pair.allow_identifier);
    EXPECT_EQ(allowed(pair.ns, pair.allow_identifier), std::vector<std::string>{pair.command});
    const std::string deny_identifier = "deny-" + pair.allow_identifier.substr(6);
    const auto* deny = manifest(pair.ns).permission(deny_identifier);
    ASSERT_NE(deny, nullptr);
    // A deny twin allows nothing and denies exactly its one command.
    EXPECT_TRUE(deny->allowed_commands.empty());
    EXPECT_EQ(deny->denied_commands, std::vector<std::string>{pair.command});
  }
}

// Members are compared in stored order, not sorted: core:app lists "allow-version" before
// "allow-name". "core" names other namespaces' defaults by full reference, and fs's default ends
// with the "deny-default" set.
TEST(ManifestTable, DefaultsKeepTheirStoredMemberOrder) {
  struct DefaultCase {
    std::string ns;
    std::vector<std::string> members;
  };
  const std::vector<DefaultCase> cases{
      {"core",
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app", {"allow-version", "allow-name", "allow-shell-version", "allow-identifier"}},
      {"autostart", {"allow-enable", "allow-disable", "allow-is-enabled"}},
      {"fs", {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}},
      {"http", {"allow-fetch", "allow-fetch-cancel", "allow-fetch-read-body", "allow-fetch-send"}},
      {"opener", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
      {"dialog", {"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"}},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.ns);
    EXPECT_EQ(manifest(expected.ns).default_permission->members, expected.members);
  }
  const auto& window_default = manifest("core:window").default_permission->members;
  EXPECT_EQ(window_default.front(), "allow-get-all-windows");
  EXPECT_EQ(window_default.back(), "allow-internal-toggle-maximize");
  // core:window's default has no "allow-set-title", which matches window set_title being refused
  // for the main capability.
  EXPECT_EQ(std::count(window_default.begin(), window_default.end(), "allow-set-title"), 0);
  EXPECT_TRUE(manifest("core").permissions.empty());
}

// allow-default-urls carries only a scope. Each item is a one-entry map whose "url" member holds
// the pattern, and the four patterns keep their stored order.
TEST(ManifestTable, OpenerDefaultUrlsAllowNoCommandAndKeepTheirOrder) {
  const auto* urls = manifest("opener").permission("allow-default-urls");
  ASSERT_NE(urls, nullptr);
  EXPECT_TRUE(urls->allowed_commands.empty());
  EXPECT_TRUE(urls->denied_commands.empty());
  ASSERT_TRUE(urls->scope_allow.has_value());
  std::vector<std::string> values;
  for (const auto& item : *urls->scope_allow) {
    const auto* map = std::get_if<ScopeItem::Map>(&item.value());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size(), 1u);
    values.emplace_back(item.text_member("url").value_or("<none>"));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

// A wider allow permission can cover several commands while its deny twin names only one
// (allow-write-file lists write_file, open and write; deny-write-file denies only write_file).
// create-app-specific-dirs lists "scope-app-index" as a command name.
TEST(FileSystemManifest, WiderAllowsAndTheirNarrowDenyTwins) {
  EXPECT_EQ(allowed("fs", "allow-read-text-file-lines"),
            (std::vector<std::string>{"read_text_file_lines", "read_text_file_lines_next"}));
  EXPECT_EQ(allowed("fs", "allow-write-file"),
            (std::vector<std::string>{"write_file", "open", "write"}));
  EXPECT_EQ(manifest("fs").permission("deny-write-file")->denied_commands,
            std::vector<std::string>{"write_file"});
  EXPECT_EQ(allowed("fs", "create-app-specific-dirs"),
            (std::vector<std::string>{"mkdir", "scope-app-index"}));
  // "size" is in read-meta but not in read-all.
  const auto read_all = allowed("fs", "read-all");
  EXPECT_EQ(std::count(read_all.begin(), read_all.end(), "size"), 0);
  const auto read_meta = allowed("fs", "read-meta");
  EXPECT_EQ(std::count(read_meta.begin(), read_meta.end(), "size"), 1);
}

TEST(FileSystemManifest, ScopePermissionsFollowTheGroupRules) {
  struct ScopeCase {
    std::string identifier;
    std::vector<std::string> paths;
  };
  const std::vector<ScopeCase> cases{
      {"scope-applocaldata-recursive", {"$APPLOCALDATA", "$APPLOCALDATA/**"}},
      {"scope-home", {"$HOME", "$HOME/*"}},
      {"scope-temp-index", {"$TEMP"}},
      {"scope-app-index", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}},
      {"scope-app",
       {"$APPCONFIG", "$APPCONFIG/*", "$APPDATA", "$APPDATA/*", "$APPLOCALDATA", "$APPLOCALDATA/*",
        "$APPCACHE", "$APPCACHE/*", "$APPLOG", "$APPLOG/*"}},
      {"scope-app-recursive",
       {"$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA",
        "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**"}},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.identifier);
    const auto* permission = manifest("fs").permission(expected.identifier);
    ASSERT_NE(permission, nullptr);
    EXPECT_TRUE(permission->allowed_commands.empty());
    ASSERT_TRUE(permission->scope_allow.has_value());
    EXPECT_EQ(paths(*permission->scope_allow), expected.paths);
  }
}

// Each "allow-" set pairs an access permission (write-all, read-all or read-meta) with a scope
// permission for the same place. For example, allow-video-meta is read-meta plus
// scope-video-index, and allow-exe-read is read-all plus scope-exe.
TEST(FileSystemManifest, SetsFollowTheGroupRules) {
  struct SetCase {
    std::string identifier;
    std::vector<std::string> members;
  };
  const std::vector<SetCase> cases{
      {"allow-home-write-recursive", {"write-all", "scope-home-recursive"}},
      {"allow-applocaldata-read-recursive", {"read-all", "scope-applocaldata-recursive"}},
      {"allow-video-meta", {"read-meta", "scope-video-index"}},
      {"allow-app-meta-recursive", {"read-meta", "scope-app-recursive"}},
      {"allow-exe-read", {"read-all", "scope-exe"}},
      {"allow-appcache-write", {"write-all", "scope-appcache"}},
      {"deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"}},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(expected.identifier);
    const auto* set = manifest("fs").permission_set(expected.identifier);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->members, expected.members);
  }
  // These three permissions carry neither commands nor a scope. Two of them are the only members
  // of "deny-default".
  for (const auto* empty : {"deny-webview-data-linux", "deny-webview-data-windows", "scope"}) {
    const auto* permission = manifest("fs").permission(empty);
    ASSERT_NE(permission, nullptr) << empty;
    EXPECT_TRUE(permission->allowed_commands.empty() && permission->denied_commands.empty());
    EXPECT_FALSE(permission->scope_allow.has_value());
  }
}

}  // namespace
}  // namespace shell::acl
