// The store service as native code sees it: the lookup of a store the page
// has loaded, and where a page's store path may lead.
#include "shell/services/store/store_service.h"

#include <gtest/gtest.h>

#include "service_call.h"
#include "shell/services/store/store_file.h"
#include "temporary_directory.h"

namespace shell {
namespace {

using nlohmann::json;
using quenby::testing::call_service;

TEST(StoreService, NativeCodeFindsTheStoreThePageLoadedByItsFileName) {
  quenby::testing::TemporaryDirectory data;
  data.write("settings.json", R"({"quenby": "10.0.0.1", "cogs": 5})");
  ServiceContext context;
  context.data_dir = data.path();
  StoreService store;
  ASSERT_FALSE(store.initialize(context));

  // Not loaded by the page in this run: nothing, although the file exists.
  EXPECT_EQ(store.loaded_value("settings.json", "quenby"), std::nullopt);
  EXPECT_FALSE(store.is_loaded("settings.json"));

  const auto rid = call_service(store, context, "load",
                                {{"path", "settings.json"}, {"options", {{"autoSave", false}}}})
                       .value;
  ASSERT_TRUE(rid.is_number());
  EXPECT_EQ(store.loaded_value("settings.json", "quenby"), json("10.0.0.1"));
  EXPECT_EQ(store.loaded_value("./settings.json", "cogs"), json(5));
  EXPECT_EQ(store.loaded_value("settings.json", "absent"), std::nullopt);
  EXPECT_EQ(store.loaded_value("other.json", "quenby"), std::nullopt);
  EXPECT_TRUE(store.is_loaded("settings.json"));
  EXPECT_FALSE(store.is_loaded("other.json"));

  // A set is seen at once, before any save.
  call_service(store, context, "set", {{"rid", rid}, {"key", "quenby"}, {"value", "10.0.0.2"}});
  EXPECT_EQ(store.loaded_value("settings.json", "quenby"), json("10.0.0.2"));
}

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
      EXPECT_EQ(resolved.error(),
                "the store path must name a file inside the application data directory: " +
                    std::string(c.path));
    }
  }
}

}  // namespace
}  // namespace shell
