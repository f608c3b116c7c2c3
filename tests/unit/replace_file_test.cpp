// Replacing a file whole: the content, the permissions it had, and nothing left
// behind when it cannot be done.
#include "shell/core/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temporary_directory.h"

namespace shell {
namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

mode_t mode_of(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(ReplaceFile, KeepsThePermissionsOfTheFileItReplaces) {
  quenby::testing::TemporaryDirectory folder;
  const std::string path = folder.write("settings.json", "old and longer than the new");
  chmod(path.c_str(), 0640);
  ASSERT_EQ(replace_file(path, "new"), std::nullopt);
  EXPECT_EQ(read(path), "new");
  EXPECT_EQ(mode_of(path), 0640u);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(ReplaceFile, FailsWithoutTouchingAnythingWhenTheFolderIsMissing) {
  quenby::testing::TemporaryDirectory folder;
  const auto error = replace_file(folder / "missing/settings.json", "{}");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find(folder / "missing/settings.json"), std::string::npos) << *error;
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

}  // namespace
}  // namespace shell
