/*
 * Checks CommandAuthority, which takes a request (command, window and webview labels, call origin)
 * and returns a verdict of admitted, refused or untested, along with the grant entries behind an
 * admission or the error text behind a refusal. Most tests share one authority built from the
 * builtin ManifestTable and the grants resolved for the main capability. Others build their own
 * authority from a changed capability or manifest map, so that a single rule can be seen on its
 * own. Scope lookup is tested by passing the entries of a check to scope_for_call, and
 * classify_origin is tested separately against own schemes and a start URL.
 */
#include "shell/acl/command_authority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace shell::acl {
namespace {

using Verdict = AccessDecision::Verdict;

// The table is copied into resolve_grants before it is moved into the authority, so the grants are
// built from the same table the authority keeps. The empty default matcher is the case that
// RemoteContextsNeedTheirUrlPatternToMatch shows refusing even a matching remote URL.
CommandAuthority make_main_authority(CommandAuthority::RemoteUrlMatcher matcher = {}) {
  auto table = ManifestTable::builtin();
  auto grants = resolve_grants(table, Capability::main_capability());
  return CommandAuthority(std::move(table), std::move(grants), std::move(matcher));
}

// A function-local static is built once, on first use, and its initialisation is thread-safe.
// Every test, and every thread in ChecksFromManyThreadsAgree, reads this same instance.
const CommandAuthority& authority() {
  static const CommandAuthority built = make_main_authority();
  return built;
}

// The defaults describe the common row: a local call from window "main", admitted with one entry
// and no scope id. Each row then names only the fields where it differs.
struct CallCase {
  std::string name;
  std::string command;
  std::string window = "main";
  CallOrigin origin = CallOrigin::local();
  Verdict verdict = Verdict::admitted;
  // Read only for admitted rows, because a refusal must carry no entries and an untested verdict
  // is never checked for them.
  size_t entries = 1;
  std::optional<std::uint64_t> scope_id = std::nullopt;
};

TEST(CommandAuthority, DecidesEachCallByNameWindowAndOrigin) {
  const CallOrigin remote = CallOrigin::remote("https://evil.example/index.html");
  // The rows pin down these rules. Names match byte for byte, so "Read_Text_File" and a trailing
  // blank are refused. A prefix other than exactly "plugin:" (so "Plugin:" too), a command with no
  // prefix, and channel data give untested, not refused. "scope-app-index" is admitted because the
  // grants hold it as a command key. Window labels must equal "main" exactly.
  const std::vector<CallCase> cases{
      {.name = "file read through its three entries",
       .command = "plugin:fs|read_text_file",
       .entries = 3},
      {.name = "fetch with the first allow-list", .command = "plugin:http|fetch", .scope_id = 1},
      {.name = "fetch_send with the fourth", .command = "plugin:http|fetch_send", .scope_id = 4},
      {.name = "open_url", .command = "plugin:opener|open_url"},
      {.name = "open_path is not granted",
       .command = "plugin:opener|open_path",
       .verdict = Verdict::refused},
      {.name = "window title", .command = "plugin:window|title"},
      {.name = "window set_title",
       .command = "plugin:window|set_title",
       .verdict = Verdict::refused},
      {.name = "create_webview",
       .command = "plugin:webview|create_webview",
       .verdict = Verdict::refused},
      {.name = "letter case differs",
       .command = "plugin:fs|Read_Text_File",
       .verdict = Verdict::refused},
      {.name = "prefix case differs",
       .command = "Plugin:fs|read_text_file",
       .verdict = Verdict::untested},
      {.name = "bare service name", .command = "plugin:fs", .verdict = Verdict::refused},
      {.name = "trailing separator", .command = "plugin:fs|", .verdict = Verdict::refused},
      {.name = "trailing blank", .command = "plugin:fs|exists ", .verdict = Verdict::refused},
      {.name = "core prefix kept", .command = "plugin:core:path|join", .verdict = Verdict::refused},
      {.name = "granted name no service has", .command = "plugin:fs|scope-app-index"},
      {.name = "own command read_file", .command = "read_file", .verdict = Verdict::untested},
      {.name = "own command install_plugin",
       .command = "install_plugin",
       .verdict = Verdict::untested},
      {.name = "remote page",
       .command = "plugin:fs|exists",
       .origin = remote,
       .verdict = Verdict::refused},
      {.name = "window main2",
       .command = "plugin:fs|exists",
       .window = "main2",
       .verdict = Verdict::refused},
      {.name = "window Main",
       .command = "plugin:fs|exists",
       .window = "Main",
       .verdict = Verdict::refused},
      {.name = "window mai",
       .command = "plugin:fs|exists",
       .window = "mai",
       .verdict = Verdict::refused},
      {.name = "empty window label",
       .command = "plugin:fs|exists",
       .window = "",
       .verdict = Verdict::refused},
      {.name = "channel data",
       .command = std::string(kChannelDataCommand),
       .verdict = Verdict::untested},
      {.name = "channel data remote",
       .command = std::string(kChannelDataCommand),
       .window = "other",
       .origin = remote,
       .verdict = Verdict::untested},
  };
  for (const auto& call : cases) {
    SCOPED_TRACE(call.name);
    // The webview label is given the window label, so the window rule alone decides these rows.
    const auto decision = authority().check({.command = call.command,
                                             .window_label = call.window,
                                             .webview_label = call.window,
                                             .origin = call.origin});
    EXPECT_EQ(decision.verdict, call.verdict);
    // Untested counts as runnable: may_run is false only for refused.
    EXPECT_EQ(decision.may_run(), call.verdict != Verdict::refused);
    if (call.verdict == Verdict::refused) {
      // A refusal carries the error text built from the command exactly as it was sent, and no
      // entries.
      EXPECT_EQ(decision.error, "Command " + call.command + " not allowed by ACL");
      EXPECT_TRUE(decision.entries.empty());
    } else {
      EXPECT_EQ(decision.error, "");
    }
    if (call.verdict == Verdict::admitted) {
      // ASSERT stops the row on a size mismatch, so front() below is never reached on an empty
      // vector. For example, read_text_file expects 3 entries and its first has no scope id, while
      // fetch_send expects 1 entry with scope id 4.
      ASSERT_EQ(decision.entries.size(), call.entries);
      EXPECT_EQ(decision.entries.front().scope_id, call.scope_id);
    }
  }
}

// The key is sent as the command as it stands, so every granted key must be accepted verbatim. The
// window "settings" is refused because each entry's only window pattern is "main".
TEST(CommandAuthority, EveryGrantedKeyIsAdmittedForMainOnly) {
  for (const auto& [key, entries] : authority().grants().allowed_commands) {
    SCOPED_TRACE(key);
    const auto admitted = authority().check({.command = key, .window_label = "main"});
    EXPECT_EQ(admitted.verdict, Verdict::admitted);
    EXPECT_EQ(admitted.entries.size(), entries.size());
    const auto elsewhere = authority().check({.command = key, .window_label = "settings"});
    EXPECT_EQ(elsewhere.verdict, Verdict::refused);
  }
}

// The grants here require a remote context with a URL pattern. One authority gets a stub matcher
// that accepts the docs.example prefix, and the other gets none.
TEST(CommandAuthority, RemoteContextsNeedTheirUrlPatternToMatch) {
  auto table = ManifestTable::builtin();
  Capability remote = Capability::main_capability();
  remote.context = {.kind = ExecutionContext::Kind::remote,
                    .remote_url_pattern = "https://docs.example/*"};
  auto grants = resolve_grants(table, remote);
  const CommandAuthority with_matcher(
      table, grants, [](std::string_view pattern, std::string_view url) {
        return pattern == "https://docs.example/*" && url.starts_with("https://docs.example/");
      });
  const CommandAuthority without_matcher(table, grants);

  const auto call = [](std::string_view url, CallOrigin::Kind kind) {
    return CommandRequest{.command = "plugin:fs|exists",
                          .window_label = "main",
                          .origin = {.kind = kind, .url = std::string(url)}};
  };
  using Kind = CallOrigin::Kind;
  EXPECT_EQ(with_matcher.check(call("https://docs.example/a", Kind::remote)).verdict,
            Verdict::admitted);
  EXPECT_EQ(with_matcher.check(call("https://other.example/a", Kind::remote)).verdict,
            Verdict::refused);
  // A local origin is refused because these entries now want a remote one.
  EXPECT_EQ(with_matcher.check(call("", Kind::local)).verdict, Verdict::refused);
  // With no matcher there is nothing to test the pattern with, so even a URL that would match is
  // refused.
  EXPECT_EQ(without_matcher.check(call("https://docs.example/a", Kind::remote)).verdict,
            Verdict::refused);
}

// Adding "fs:deny-exists" to the main capability turns exists from admitted into refused. mkdir,
// which is still only allowed, stays admitted.
TEST(CommandAuthority, DeniedCommandsWinOverAllowedOnes) {
  auto table = ManifestTable::builtin();
  Capability capability = Capability::main_capability();
  capability.permissions.push_back({.reference = "fs:deny-exists"});
  const CommandAuthority authority(table, resolve_grants(table, capability));
  EXPECT_EQ(authority.check({.command = "plugin:fs|exists", .window_label = "main"}).verdict,
            Verdict::refused);
  EXPECT_EQ(authority.check({.command = "plugin:fs|mkdir", .window_label = "main"}).verdict,
            Verdict::admitted);
}

// Once the table has an app manifest, a command without a prefix that the manifest does not grant
// ("write_file") is refused rather than untested.
TEST(CommandAuthority, AnApplicationManifestMakesOwnCommandsTested) {
  auto map = ManifestTable::builtin().manifests();
  PermissionManifest app;
  app.permissions.emplace("allow-read-file", PermissionDef{.identifier = "allow-read-file",
                                                           .allowed_commands = {"read_file"}});
  map.emplace(std::string(kAppManifestKey), std::move(app));
  const ManifestTable table(std::move(map));
  const CommandAuthority authority(table, resolve_grants(table, Capability::main_capability()));
  EXPECT_TRUE(table.has_app_manifest());
  EXPECT_EQ(authority.check({.command = "write_file", .window_label = "main"}).verdict,
            Verdict::refused);
}

// fetch's single entry carries command scope 1 with three URL items, and http has no global scope,
// so the joined allow list has 3 items. read_text_file's entries carry no scope ids, so its 4
// items are fs's global scope. Command scope ids run from 1 to 4, so ids 0 and 5 give null.
TEST(CommandAuthority, ScopeOfACallJoinsCommandAndGlobalScopes) {
  const auto fetch = authority().check({.command = "plugin:http|fetch", .window_label = "main"});
  const auto http = authority().scope_for_call("http", fetch.entries);
  ASSERT_EQ(http.allow.size(), 3u);
  EXPECT_EQ(http.allow[0].text_member("url"), "http://*:8000");
  EXPECT_TRUE(http.deny.empty());

  const auto read =
      authority().check({.command = "plugin:fs|read_text_file", .window_label = "main"});
  const auto fs = authority().scope_for_call("fs", read.entries);
  ASSERT_EQ(fs.allow.size(), 4u);
  EXPECT_EQ(fs.allow[1].text_member("path"), "$APPLOCALDATA/**");

  EXPECT_NE(authority().command_scope(4), nullptr);
  EXPECT_EQ(authority().command_scope(5), nullptr);
  EXPECT_EQ(authority().command_scope(0), nullptr);
  EXPECT_NE(authority().global_scope("opener"), nullptr);
  EXPECT_EQ(authority().global_scope("http"), nullptr);
}

// Four threads make 500 checks each against the shared static authority. Any verdict that is not
// admitted is counted in an atomic, so a data race shows up as a nonzero total.
TEST(CommandAuthority, ChecksFromManyThreadsAgree) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        if (authority().check({.command = "plugin:store|load", .window_label = "main"}).verdict !=
            Verdict::admitted) {
          ++wrong;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

struct OriginCase {
  std::string url;
  CallOrigin::Kind kind;
};

// The expectations: a scheme match ignores case but must cover the whole scheme ("quenbyx" is
// remote). A start URL matches only when nothing follows it, or when a "/" or "?" follows it, so
// port 14200 and a host that merely begins with "localhost:1420" are remote.
TEST(CallOrigins, OwnSchemesAndTheStartUrlAreLocal) {
  const LocalOrigins origins{.own_schemes = {"quenby"}, .start_url = "http://localhost:1420"};
  using Kind = CallOrigin::Kind;
  const std::vector<OriginCase> cases{
      {"quenby://localhost/index.html", Kind::local},
      {"QUENBY://localhost/", Kind::local},
      {"http://localhost:1420", Kind::local},
      {"http://localhost:1420/index.html", Kind::local},
      {"http://localhost:1420?x", Kind::local},
      {"http://localhost:14200/", Kind::remote},
      {"http://localhost:1420.evil.example/", Kind::remote},
      {"https://quenby.example/", Kind::remote},
      {"quenbyx://localhost/", Kind::remote},
      {"about:blank", Kind::remote},
      {"", Kind::remote},
  };
  for (const auto& origin : cases) {
    SCOPED_TRACE(origin.url);
    const auto classified = classify_origin(origin.url, origins);
    EXPECT_EQ(classified.kind, origin.kind);
    if (origin.kind == Kind::remote) {
      // A remote origin keeps its URL unchanged, because remote patterns are matched against it
      // later.
      EXPECT_EQ(classified.url, origin.url);
    }
  }
  // With no start_url set, only the own schemes count as local.
  EXPECT_EQ(classify_origin("http://anything/", LocalOrigins{.own_schemes = {"quenby"}}).kind,
            Kind::remote);
}

}  // namespace
}  // namespace shell::acl
