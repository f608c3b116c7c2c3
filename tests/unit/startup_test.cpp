// Runs the start-up probe as a real process for each way start-up can fail.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

namespace {

struct Ended {
  int exit_code = -1;
  std::string err;
};

Ended run_probe(const std::string& failure, bool with_display = true) {
  gchar* argv[] = {const_cast<gchar*>(QUENBY_STARTUP_PROBE), const_cast<gchar*>(failure.c_str()),
                   nullptr};
  gchar** envp = g_get_environ();
  if (!with_display) {
    envp = g_environ_unsetenv(envp, "DISPLAY");
    envp = g_environ_unsetenv(envp, "WAYLAND_DISPLAY");
  }
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  EXPECT_TRUE(g_spawn_sync(nullptr, argv, envp, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                           nullptr, &err, &status, &error));
  g_strfreev(envp);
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
  EXPECT_EQ(run_probe("quit").exit_code, 0);
}

}  // namespace
