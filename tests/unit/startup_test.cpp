// Runs the start-up probe as a real process for each way start-up can fail.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "shell/app/single_instance.h"
#include "tests/support/temporary_directory.h"

namespace {

// What a probe run left behind: its exit code, -1 when it did not exit normally, and all it wrote
// to standard error.
struct Ended {
  int exit_code = -1;
  std::string err;
};

// Runs the probe named by QUENBY_STARTUP_PROBE synchronously, with the failure name as its only
// argument; without a display both DISPLAY and WAYLAND_DISPLAY are removed from its environment.
Ended run_probe(const std::string& failure, bool with_display = true) {
  gchar* argv[] = {const_cast<gchar*>(QUENBY_STARTUP_PROBE), const_cast<gchar*>(failure.c_str()),
                   nullptr};
  gchar** envp = g_get_environ();
  // A data folder of its own: one program runs per data folder, and a probe
  // that found another one running there would hand over to it and end.
  const quenby::testing::TemporaryDirectory data_home;
  // TRUE overwrites any XDG_DATA_HOME inherited from the test's own environment.
  envp = g_environ_setenv(envp, "XDG_DATA_HOME", data_home.path().c_str(), TRUE);
  if (!with_display) {
    envp = g_environ_unsetenv(envp, "DISPLAY");
    envp = g_environ_unsetenv(envp, "WAYLAND_DISPLAY");
  }
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // Standard output is discarded and standard error is captured into `err`; `status` receives a
  // wait status.
  EXPECT_TRUE(g_spawn_sync(nullptr, argv, envp, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                           nullptr, &err, &status, &error));
  g_strfreev(envp);
  // The wait status is decoded here: an exit code when the probe exited normally, -1 otherwise.
  Ended ended{WIFEXITED(status) ? WEXITSTATUS(status) : -1, err ? err : ""};
  g_free(err);
  if (error) g_error_free(error);
  return ended;
}

TEST(StartUp, EveryFailureEndsWithExitCode101AndItsMessage) {
  struct Case {
    std::string failure;
    bool display;
    std::vector<std::string> messages;
  };
  // The no-display case passes an empty failure name, so start-up runs normally until opening the
  // display fails; for "thread" only the start of the message is checked, since the system's
  // reason follows it.
  const Case cases[] = {
      {"context",
       true,
       {"thread 'create-context' ended abnormally: the version is not a semantic version: x",
        "fatal error: the generated context ended abnormally during its creation"}},
      {"thread", true, {"fatal error: unable to create thread with 8MiB stack: "}},
      {"", false, {"fatal error: error while running the application: cannot open the display"}},
      {"setup", true, {"fatal error: Failed to setup app: no tray on this desktop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    const auto ended = run_probe(c.failure, c.display);
    EXPECT_EQ(ended.exit_code, 101);
    for (const auto& m : c.messages) EXPECT_NE(ended.err.find(m), std::string::npos) << ended.err;
  }
}

TEST(StartUp, QuittingFromTheLoopEndsWithExitCode0) {
  // A setup hook that calls exit(0) ends the process with code 0, not 101.
  EXPECT_EQ(run_probe("quit").exit_code, 0);
}

TEST(StartUp, TheBusNameOfADataFolderIsValidAndItsOwnWhateverItsSpelling) {
  const quenby::testing::TemporaryDirectory home;
  const std::string folder = home / "data/app";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directory_symlink(folder, home / "link");
  const std::string identifier = "zez.irevoveruzozori.dudi.voradevuv.evu";
  // bus_name turns an identifier and a data folder into a name; g_dbus_is_name checks it against
  // D-Bus naming rules.
  const std::string name = shell::SingleInstance::bus_name(identifier, folder);
  ASSERT_TRUE(g_dbus_is_name(name.c_str())) << name;
  EXPECT_TRUE(name.starts_with(identifier + ".instance_")) << name;

  struct Case {
    std::string identifier;
    std::string folder;
    bool same;  // as the name of `folder` under `identifier`
  };
  // A trailing slash, a "." segment and a symlink to the same folder must give the same name, so
  // the folder is resolved before naming; a sibling folder, a longer folder name, or another
  // identifier give a different name. The identifier with a leading digit, an empty segment, a
  // space and non-ASCII letters, and the empty identifier, must still yield valid names.
  const Case cases[] = {
      {identifier, folder + "/", true},
      {identifier, home / "data/./app", true},
      {identifier, home / "link", true},
      {identifier, home / "data/other", false},
      {identifier, home / "data/app2", false},
      {"9lives..my-app.x y.ünï", folder, false},
      {"", folder, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier + " " + c.folder);
    const std::string other = shell::SingleInstance::bus_name(c.identifier, c.folder);
    EXPECT_TRUE(g_dbus_is_name(other.c_str())) << other;
    EXPECT_EQ(other == name, c.same) << other;
  }
}

}  // namespace
