// Replacing a file whole: the content, the permissions it had, and nothing left
// behind when it cannot be done.
#include "shell/core/replace_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/temporary_directory.h"

namespace shell {
namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Masks st_mode down to the permission bits, including setuid, setgid and sticky, so the file-type
// bits are left out; if stat fails, the zeroed status gives 0.
mode_t mode_of(const std::string& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(ReplaceFile, KeepsThePermissionsOfTheFileItReplaces) {
  quenby::testing::TemporaryDirectory folder;
  // The old content is longer than the new, so a leftover tail would show up in the read.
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
  // The missing folder is not created along the way, and the error text names the target path.
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(ReplaceFile, TakesOverTheNameThatAKilledReplacementLeft) {
  quenby::testing::TemporaryDirectory folder;
  const std::string path = folder.write("settings.json", "old");
  // This is the name a replacement writes before its rename; the replace must take it over rather
  // than fail, and must leave nothing else behind.
  folder.write(".settings.json.new", "killed before its rename");
  ASSERT_EQ(replace_file(path, "new"), std::nullopt);
  EXPECT_EQ(read(path), "new");
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"settings.json"});
}

TEST(ReplaceFile, AKillWhileReplacingLeavesOneWholeFileAndNothingThatStays) {
  quenby::testing::TemporaryDirectory folder;
  // One-mebibyte contents make each write long enough that a kill often lands in the middle of
  // one.
  constexpr std::size_t kSize = 1 << 20;
  const std::string path = folder.write("settings.json", std::string(kSize, 'a'));
  std::vector<std::string> contents;
  // Each content is a single letter repeated, so a whole file has one letter throughout, and any
  // mix of two writes shows a second letter.
  for (char letter = 'b'; letter <= 'z'; ++letter) contents.emplace_back(kSize, letter);
  std::mt19937 random(std::random_device{}());
  for (int kill_number = 0; kill_number < 24; ++kill_number) {
    const pid_t saver = fork();
    ASSERT_GE(saver, 0);
    // The child replaces without end until it is killed, so it never returns into the test code.
    if (saver == 0) {
      for (std::size_t i = 0;; ++i) (void)replace_file(path, contents[i % contents.size()]);
    }
    // A random delay of under 20 ms spreads the kills over every step of a replace.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    kill(saver, SIGKILL);
    waitpid(saver, nullptr, 0);

    const std::string content = read(path);
    // Wherever the kill landed, the file has full size and a single letter: either the old file or
    // a finished new one, never a partial one.
    ASSERT_EQ(content.size(), kSize);
    ASSERT_EQ(std::count(content.begin(), content.end(), content[0]), kSize);
    // A kill between naming the new file and renaming it over the old one
    // leaves that name; the next replace takes it over.
    std::set<std::string> others = names_in(folder.path());
    others.erase("settings.json");
    others.erase(".settings.json.new");
    ASSERT_TRUE(others.empty()) << *others.begin() << " after kill " << kill_number;
  }
  // A last replace in the parent takes over any leftover .settings.json.new, leaving only the file
  // itself.
  ASSERT_EQ(replace_file(path, "{}"), std::nullopt);
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"settings.json"});
}

}  // namespace
}  // namespace shell
