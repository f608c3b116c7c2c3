// The store service as native code sees it: the lookup of a store the page
// has loaded, and where a page's store path may lead.
#include "shell/services/store/store_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <type_traits>

#include "shell/services/store/store_file.h"
#include "tests/support/file_contents.h"
#include "tests/support/scoped_services.h"
#include "tests/support/service_call.h"
#include "tests/support/temporary_directory.h"

namespace shell {
namespace {

using nlohmann::json;
using quenby::testing::call_service;

TEST(StoreService, NativeCodeFindsTheStoreThePageLoadedByItsFileName) {
  quenby::testing::TemporaryDirectory data;
  data.write("settings.json", R"({"quenby": "10.0.0.1", "cogs": 5})");
  quenby::testing::ScopedServices services(data.path());
  const ServiceContext& context = services.context;
  StoreService store(services.paths);
  // The result must be falsy, as it is when initialization reports no error.
  ASSERT_FALSE(store.initialize(context));

  // Not loaded by the page in this run: nothing, although the file exists.
  EXPECT_EQ(store.loaded_value("settings.json", "quenby"), std::nullopt);
  // Only stores loaded through the service count, not files that merely exist in the data folder.
  EXPECT_FALSE(store.is_loaded("settings.json"));

  // `load` answers with a resource id as a JSON number; later calls such as `set` name the store
  // by this id instead of the path.
  const auto rid = call_service(store, context, "load",
                                {{"path", "settings.json"}, {"options", {{"autoSave", false}}}})
                       .value;
  ASSERT_TRUE(rid.is_number());
  EXPECT_EQ(store.loaded_value("settings.json", "quenby"), json("10.0.0.1"));
  // "./settings.json" finds the same store as "settings.json", so lookups normalize the path the
  // same way `load` does.
  EXPECT_EQ(store.loaded_value("./settings.json", "cogs"), json(5));
  EXPECT_EQ(store.loaded_value("settings.json", "absent"), std::nullopt);
  EXPECT_EQ(store.loaded_value("other.json", "quenby"), std::nullopt);
  EXPECT_TRUE(store.is_loaded("settings.json"));
  EXPECT_FALSE(store.is_loaded("other.json"));

  // A set is seen at once, before any save.
  call_service(store, context, "set", {{"rid", rid}, {"key", "quenby"}, {"value", "10.0.0.2"}});
  // `set` has autoSave off here, so the new value is read from the store held in memory, not from
  // the file.
  EXPECT_EQ(store.loaded_value("settings.json", "quenby"), json("10.0.0.2"));
}

TEST(StoreService, APathTheFileSystemScopeRefusesIsNeitherReadNorWritten) {
  quenby::testing::TemporaryDirectory data;
  quenby::testing::TemporaryDirectory outside;
  // The scope's own file; its bytes are checked unchanged at the end.
  const std::string scope_file = data.write(".persisted-scope", R"({"allowed": []})");
  data.write(".webkit/storage.json", "{}");
  data.write("prefs/.hidden.json", "{}");
  data.write("blocked.json", "{}");
  data.make_folder("links");
  // A folder link inside the data folder that leads outside it.
  std::filesystem::create_symlink(outside.path(), data / "links/outside");
  quenby::testing::ScopedServices services(data.path());
  // The scope refuses these two files by name; the hidden entries below are refused without being
  // listed here.
  services.scope->forbid_file(scope_file);
  services.scope->forbid_file(data / "blocked.json");
  StoreService store(services.paths);
  ASSERT_FALSE(store.initialize(services.context));

  struct Case {
    const char* path;
    std::string refused;  // as the scope names it
  };
  // The error names the path as the scope judged it: the case-changed name is refused under its
  // own spelling, and the path through the link is named by where it leads outside, so links are
  // resolved before the scope check.
  const Case cases[] = {
      {".persisted-scope", scope_file},
      {"./.PERSISTED-SCOPE", data / ".PERSISTED-SCOPE"},
      {".webkit/storage.json", data / ".webkit/storage.json"},
      {"prefs/.hidden.json", data / "prefs/.hidden.json"},
      {"blocked.json", data / "blocked.json"},
      {"links/outside/settings.json", outside / "settings.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto answer = call_service(store, services.context, "load", {{"path", c.path}});
    EXPECT_EQ(answer.error,
              "the store cannot open " + std::string(c.path) + ": forbidden path: " + c.refused);
    // A refused load leaves no store registered under that path.
    EXPECT_FALSE(store.is_loaded(c.path));
  }
  // Shutdown writes every loaded store, so nothing is created outside or under the case-changed
  // name, and the scope file's bytes stay as written.
  store.shutdown();  // writes every loaded store: none
  EXPECT_EQ(quenby::testing::file_contents(scope_file), R"({"allowed": []})");
  EXPECT_FALSE(std::filesystem::exists(outside / "settings.json"));
  EXPECT_FALSE(std::filesystem::exists(data / ".PERSISTED-SCOPE"));

  // The page's own store opens as before.
  EXPECT_FALSE(call_service(store, services.context, "load", {{"path", "settings.json"}}).error);
}

// The store is handed the file service's paths when it is made, so that no
// store path is ever opened unchecked.
TEST(StoreService, CannotBeMadeWithoutTheFileServicesPaths) {
  // The paths are a constructor argument, checked at compile time: there is no constructor without
  // them.
  EXPECT_FALSE(std::is_default_constructible_v<StoreService>);
}

// resolve_store_path works on the text of the path alone, so "/data" need not exist. Relative file
// paths are accepted once "." and empty segments are dropped; empty paths, ".", a path ending in
// "/", absolute paths and any "..", even one that would stay inside, are refused.
TEST(StoreFile, APagePathStaysInsideTheDataDirectory) {
  struct Case {
    const char* path;
    std::optional<std::string> resolved;
  };
  const Case cases[] = {
      {"settings.json", "/data/settings.json"},
      {"./settings.json", "/data/settings.json"},
      {"prefs//window.json", "/data/prefs/window.json"},
      {"prefs/./window.json", "/data/prefs/window.json"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"prefs/", std::nullopt},
      {"/etc/settings.json", std::nullopt},
      {"../settings.json", std::nullopt},
      {"prefs/../../settings.json", std::nullopt},
      {"prefs/../settings.json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto resolved = store::resolve_store_path("/data", c.path);
    if (c.resolved) {
      ASSERT_TRUE(resolved) << resolved.error();
      EXPECT_EQ(*resolved, *c.resolved);
    } else {
      ASSERT_FALSE(resolved);
      // Every refusal gives the same message, ending with the path exactly as the page gave it.
      EXPECT_EQ(resolved.error(),
                "the store path must name a file inside the application data directory: " +
                    std::string(c.path));
    }
  }
}

}  // namespace
}  // namespace shell
