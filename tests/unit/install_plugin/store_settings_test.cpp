/*
 * Checks that settings_from_store sees the quenby and cogs settings only after the running
 * StoreService has loaded settings.json through its "load" call. It also checks that a value set
 * through the service shows on the next read. The source is called anew for each check, so one
 * source follows the store's changes.
 */
#include "src/commands/install_plugin/store_settings.h"

#include <gtest/gtest.h>

#include "shell/services/store/store_service.h"
#include "tests/support/scoped_services.h"
#include "tests/support/service_call.h"
#include "tests/support/temporary_directory.h"

namespace commands::plugin {
namespace {

using nlohmann::json;

TEST(StoreSettings, ReadsTheSettingsStoreOnlyOnceThePageHasLoadedIt) {
  quenby::testing::TemporaryDirectory data;
  data.write("settings.json", R"({"quenby": "10.0.0.5"})");
  quenby::testing::ScopedServices services(data.path());
  const shell::ServiceContext& context = services.context;
  shell::StoreService store(services.paths);
  ASSERT_FALSE(store.initialize(context));
  const SettingsSource settings = settings_from_store(&store);

  // On the file, but not loaded in this run: "Store not configured".
  EXPECT_EQ(check_settings(settings()).error(), "Store not configured");
  // A null store gives the same error as a store that has not loaded the file.
  EXPECT_EQ(check_settings(settings_from_store(nullptr)()).error(), "Store not configured");

  // "load" returns an id, and "set" needs that id to write into the loaded settings.
  const auto rid =
      quenby::testing::call_service(store, context, "load", {{"path", "settings.json"}});
  // After loading, quenby is present but cogs is not, so the error moves on to the cogs check.
  EXPECT_EQ(check_settings(settings()).error(), "Cogs file not configured");
  quenby::testing::call_service(store, context, "set",
                                {{"rid", rid.value}, {"key", "cogs"}, {"value", "/shows/a.cogs"}});
  const auto checked = check_settings(settings());
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->quenby, json("10.0.0.5"));
  EXPECT_EQ(checked->cogs, "/shows/a.cogs");
}

}  // namespace
}  // namespace commands::plugin
