// Path arithmetic as the backups rely on it: the show file's extension and
// stem, and the joined path of a backup.
#include "shell/services/path/path_operations.h"

#include <gtest/gtest.h>

#include "shell/services/path/path_service.h"
#include "tests/support/service_call.h"

namespace shell::path {
namespace {

// join drops empty segments and "." parts, merges repeated slashes, and resolves ".." lexically:
// above the root it stays at "/", in a relative path it keeps a leading "..", and an empty result
// is ".". A later segment that starts with a slash is appended, not a new root.
TEST(PathOperations, Join) {
  struct Case {
    std::vector<std::string> segments;
    std::string joined;
  };
  const Case cases[] = {
      {{"/home/op/.local/share/app", "backups", "Main Show-2025-03-07-14-03-22.cogs"},
       "/home/op/.local/share/app/backups/Main Show-2025-03-07-14-03-22.cogs"},
      {{"/data/", "/backups/", "x.cogs"}, "/data/backups/x.cogs"},
      {{"/data", ".", "backups", "./x.cogs"}, "/data/backups/x.cogs"},
      {{"/data/app", "..", "other"}, "/data/other"},
      {{"/data", "../../../.."}, "/"},
      {{"backups", "x.cogs"}, "backups/x.cogs"},
      {{"a", "../../b"}, "../b"},
      {{"a", ".."}, "."},
      {{"", "a", ""}, "a"},
      {{}, "."},
      {{"/"}, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.joined);
    EXPECT_EQ(join(c.segments), c.joined);
  }
}

// The extension is what follows the last dot of the last component, with a trailing slash ignored
// and letter case kept; a name whose only dot leads it, a name without a dot, and ".." have none,
// while a trailing dot gives an empty extension. The stem is basename with "." plus that extension
// as the suffix.
TEST(PathOperations, ExtensionAndStem) {
  struct Case {
    const char* path;
    std::optional<std::string> extension;  // nothing: "no extension"
    // Left empty for cases without an extension, which never reach the stem check.
    std::string stem = "";                 // base name without "." + extension
  };
  const Case cases[] = {
      {"/srv/shows/Main Show.cogs", "cogs", "Main Show"},
      {"/srv/shows/show.final.cogs", "cogs", "show.final"},
      {"/srv/shows/SHOW.COGS", "COGS", "SHOW"},
      {"/srv/shows/.hidden.cogs", "cogs", ".hidden"},
      {"relative/a.b/show.cogs", "cogs", "show"},
      {"/srv/shows/show.cogs/", "cogs", "show"},
      {"/srv/shows/show.", "", "show"},
      {"/srv/shows/.cogs", std::nullopt},
      {"/srv/shows/show", std::nullopt},
      {"/srv/sh.ows/show", std::nullopt},
      {"/srv/shows/..", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto extension = extname(c.path);
    if (!c.extension) {
      ASSERT_FALSE(extension);
      EXPECT_EQ(extension.error(), "no extension");
      continue;
    }
    ASSERT_TRUE(extension) << extension.error();
    EXPECT_EQ(*extension, *c.extension);
    const auto stem = basename(c.path, "." + *extension);
    ASSERT_TRUE(stem) << stem.error();
    EXPECT_EQ(*stem, c.stem);
  }
}

// The last component is returned with a trailing slash ignored, and the suffix is stripped only
// when it ends the name and is shorter than it; "/" and "" have no component and fail with the
// path in the message.
TEST(PathOperations, BaseName) {
  struct Case {
    const char* path;
    std::optional<std::string> suffix;
    std::optional<std::string> name;  // nothing: no last component
  };
  const Case cases[] = {
      {"/srv/shows/Main Show.cogs", std::nullopt, "Main Show.cogs"},
      {"/srv/shows/Main Show.cogs", ".cogs", "Main Show"},
      {"/srv/shows/Main Show.cogs", ".json", "Main Show.cogs"},
      {"/srv/shows/", std::nullopt, "shows"},
      {"show.cogs", "show.cogs", "show.cogs"},
      {"show.cogs", "", "show.cogs"},
      {"..", std::nullopt, ".."},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto name = basename(c.path, c.suffix);
    if (!c.name) {
      ASSERT_FALSE(name);
      EXPECT_EQ(name.error(), "the path has no last component: " + std::string(c.path));
    } else {
      ASSERT_TRUE(name) << name.error();
      EXPECT_EQ(*name, *c.name);
    }
  }
}

// Only AppLocalData is accepted and resolves to context.data_dir; a missing or null path gives the
// directory itself, and a relative path is joined below it.
TEST(PathService, ResolvesOnlyTheApplicationDataDirectory) {
  ServiceContext context;
  context.data_dir = "/home/op/.local/share/app";
  PathService service;
  service.initialize(context);
  const auto call = [&](nlohmann::json args) {
    return quenby::testing::call_service(service, context, "resolve_directory", std::move(args));
  };
  EXPECT_EQ(call({{"directory", "AppLocalData"}}).value, "/home/op/.local/share/app");
  EXPECT_EQ(call({{"directory", "AppLocalData"}, {"path", nullptr}}).value,
            "/home/op/.local/share/app");
  EXPECT_EQ(call({{"directory", "AppLocalData"}, {"path", "backups/x.cogs"}}).value,
            "/home/op/.local/share/app/backups/x.cogs");
  EXPECT_EQ(call({{"directory", "Desktop"}}).error,
            "invalid args `directory` for command `plugin:path|resolve_directory`: unknown "
            "variant `Desktop`, expected `AppLocalData`");
  // The length 3 keeps the NUL byte inside the segment instead of ending the string there.
  EXPECT_EQ(quenby::testing::call_service(service, context, "join",
                                          {{"paths", {"/a", std::string("b\0c", 3)}}})
                .error,
            "invalid args `paths` for command `plugin:path|join`: the path holds a NUL byte");
}

}  // namespace
}  // namespace shell::path
