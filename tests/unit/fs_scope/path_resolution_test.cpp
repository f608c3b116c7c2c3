/*
 * Tests resolve_path, which joins a path onto an absolute base, normalises "." and "..", and
 * follows symbolic links to an absolute result, optionally listing every name the path goes by on
 * the way. It also tests application_data_directory, which chooses the data folder from
 * XDG_DATA_HOME or HOME. The fixture's links lead outside, relatively, nowhere, upward and through
 * a chain. A small RAII helper sets each environment case and restores the variables afterwards.
 */
#include "shell/scope/fs/path_resolution.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/scope/fs/application_directory.h"
#include "tests/support/temporary_directory.h"

namespace shell::scope::fs {
namespace {

using quenby::testing::TemporaryDirectory;

TEST(PathResolution, JoinsNormalisesAndFollowsLinks) {
  TemporaryDirectory tmp;
  const std::string data = tmp.make_folder("data");
  tmp.write("data/backups/a.cogs");
  tmp.write("outside/secret.txt");
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "data/escape").c_str()), 0);
  // A relative target is read from the link's own folder, so "latest" leads to
  // data/backups/a.cogs.
  ASSERT_EQ(symlink("backups/a.cogs", (tmp / "data/latest").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "outside/not-there").c_str(), (tmp / "data/dangling").c_str()), 0);
  // "up" points to "..", read from data/backups, so data/backups/up is data. Traced:
  // backups/up/backups/up/latest goes to data, then to data again, then through latest to
  // data/backups/a.cogs.
  ASSERT_EQ(symlink("..", (tmp / "data/backups/up").c_str()), 0);
  ASSERT_EQ(symlink("latest", (tmp / "data/chain").c_str()), 0);

  struct Case {
    std::string path;
    std::string base;
    std::string expected;
  };
  // A dangling link still resolves to its missing target. ".." above the root stays at "/", and an
  // absolute path ignores its base.
  const std::vector<Case> cases{
      {"", data, data},
      {"backups", data, data + "/backups"},
      {"backups/a.cogs", data, data + "/backups/a.cogs"},
      {"./backups//a.cogs", data, data + "/backups/a.cogs"},
      {"backups/../settings.json", data, data + "/settings.json"},
      {"../outside/secret.txt", data, tmp / "outside/secret.txt"},
      {"escape/secret.txt", data, tmp / "outside/secret.txt"},
      {"escape/../data", data, tmp / "data"},  // ".." leaves the link's target
      {"latest", data, data + "/backups/a.cogs"},
      {"dangling", data, tmp / "outside/not-there"},
      {"backups/up/backups/up/latest", data, data + "/backups/a.cogs"},
      {"new/folder/../file", data, data + "/new/file"},
      {tmp / "data/escape", "", tmp / "outside"},
      {"/../..", "", "/"},
      {"/", "ignored", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " on " + c.base);
    std::string error;
    const auto resolved = resolve_path(c.path, c.base, &error);
    ASSERT_TRUE(resolved.has_value()) << error;
    EXPECT_EQ(*resolved, c.expected);
  }

  // Every name a path goes by: as written, then after each link followed.
  struct WayCase {
    std::string path;
    std::vector<std::string> way;
  };
  const std::vector<WayCase> ways{
      {"backups/./a.cogs", {data + "/backups/a.cogs"}},
      {"escape/secret.txt", {data + "/escape/secret.txt", tmp / "outside/secret.txt"}},
      // As written, ".." takes the link's name away; followed, its target's.
      {"escape/../x", {data + "/x", tmp / "x"}},
      {"chain", {data + "/chain", data + "/latest", data + "/backups/a.cogs"}},
  };
  for (const auto& c : ways) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> way;
    // The error pointer may be null; the way receives the written name first, then one entry per
    // link followed.
    ASSERT_TRUE(resolve_path(c.path, data, nullptr, &way));
    EXPECT_EQ(way, c.way);
  }
}

TEST(PathResolution, RefusesWhatCannotBeResolved) {
  TemporaryDirectory tmp;
  ASSERT_EQ(symlink("loop-b", (tmp / "loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", (tmp / "loop-b").c_str()), 0);
  struct Case {
    std::string path;
    std::string base;
  };
  // The path with a NUL is built with an explicit length of 9 so the NUL stays inside the string.
  // loop-a and loop-b point at each other, so following them never ends and is refused.
  const std::vector<Case> cases{
      {"relative", ""},
      {"relative", "also/relative"},
      {std::string("/data/a\0b", 9), ""},
      {"loop-a/x", tmp.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(resolve_path(c.path, c.base, &error).has_value());
    EXPECT_FALSE(error.empty());
  }
}

// Sets or unsets one environment variable for a scope and puts back its earlier value, or its
// absence, on destruction. Only the name pointer is kept, so the name must outlive the object;
// string literals do.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A trailing slash on XDG_DATA_HOME yields no doubled slash. An unset, empty or relative
// XDG_DATA_HOME falls back to HOME plus .local/share, and HOME's trailing slash is dropped as
// well.
TEST(ApplicationDirectory, FollowsTheXdgDataHome) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    std::string expected;
  };
  const std::string id = "zez.irevoveruzozori.dudi.voradevuv.evu";
  const std::vector<Case> cases{
      {"/xdg/data", "/home/op", "/xdg/data/" + id},
      {"/xdg/data/", "/home/op", "/xdg/data/" + id},
      {nullptr, "/home/op", "/home/op/.local/share/" + id},
      {"", "/home/op", "/home/op/.local/share/" + id},
      {"relative/data", "/home/op/", "/home/op/.local/share/" + id},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Both guards end with each loop pass, in reverse order, so every case starts from the
    // environment the test began with.
    ScopedEnvironment xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(application_data_directory(id), c.expected);
  }
}

}  // namespace
}  // namespace shell::scope::fs
