// Which file an update replaces and a restart starts: an AppImage counts only
// when the program really runs from inside its mount folder.
#include "shell/core/program_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temporary_directory.h"

namespace shell {
namespace {

TEST(ProgramImage, TheAppImageFileOnlyWhenRunFromItsMountFolder) {
  quenby::testing::TemporaryDirectory folder;
  const std::string mount = folder.make_folder("mount");
  const std::string inside = folder.write("mount/usr/bin/quenby");
  const std::string outside = folder.write("elsewhere/quenby");
  const std::string appimage = folder.write("Quenby.AppImage");
  const std::string twin = folder.write("mount-twin/quenby");  // "mount" is only its prefix
  const std::string missing = folder / "missing.AppImage";

  // self is the running executable, appimage is the APPIMAGE value and appdir is the mount folder,
  // with a null pointer meaning unset.
  struct Case {
    std::string self;
    const char* appimage;
    const char* appdir;
    std::string target;
  };
  // The AppImage file is chosen only when APPIMAGE is set, is not empty, names an existing file,
  // and self lies inside the mount folder itself rather than in a folder whose name merely starts
  // the same way; in every other case self is kept.
  const std::vector<Case> cases = {
      {inside, appimage.c_str(), mount.c_str(), appimage},
      {inside, nullptr, mount.c_str(), inside},
      {inside, appimage.c_str(), nullptr, inside},
      {outside, appimage.c_str(), mount.c_str(), outside},  // a stray APPIMAGE
      {twin, appimage.c_str(), mount.c_str(), twin},
      {inside, "", mount.c_str(), inside},
      {inside, missing.c_str(), mount.c_str(), inside},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::install_target(c.self, c.appimage, c.appdir), c.target)
        << c.self << " APPIMAGE=" << (c.appimage ? c.appimage : "(unset)");
  }
}

TEST(ProgramImage, ThisRunsExecutableAndArguments) {
  const auto& image = program_image();
  char self[4096] = {};
  // readlink adds no terminator, so the zeroed buffer, with one byte held back, leaves a
  // terminated string.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(image.executable, self);
  ASSERT_FALSE(image.arguments.empty());
  // The first argument is this test binary's path, which contains unit_tests.
  EXPECT_NE(image.arguments.front().find("unit_tests"), std::string::npos);
}

}  // namespace
}  // namespace shell
