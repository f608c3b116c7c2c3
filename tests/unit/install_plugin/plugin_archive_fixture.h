// A show folder with "plugins" and "outside" beside each other, and plugin
// archives made at test time by GNU tar and bsdtar.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/temporary_directory.h"

namespace commands::plugin::testing {

namespace fs = std::filesystem;

inline constexpr const char* kPlugin = "com.zidivezuravered.cogs.plugin";

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ShowFolder {
 public:
  ShowFolder() {
    fs::create_directories(plugins());
    fs::create_directories(outside());
    std::ofstream(outside() / "secret.txt") << "secret\n";
  }

  fs::path root() const { return dir_.path(); }
  fs::path plugins() const { return root() / "plugins"; }
  fs::path outside() const { return root() / "outside"; }

  // The bytes of the archive that tests/support/make-plugin-archive.sh makes.
  std::string archive(const std::string& recipe) const {
    const std::string out = archives_ / (recipe + ".tgz");
    const std::string command = std::string("bash '") + QUENBY_TEST_SUPPORT_DIR +
                                "/make-plugin-archive.sh' " + recipe + " '" + out + "' '" +
                                outside().string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_bytes(out);
  }

  // Every path below the show folder but outside "plugins", with what it is:
  // the content of files, the text of links, the link count of each.
  std::map<std::string, std::string> outside_plugins() const {
    std::map<std::string, std::string> seen;
    for (auto it = fs::recursive_directory_iterator(root()); it != fs::end(it); ++it) {
      const fs::path path = it->path();
      if (path == plugins()) {
        it.disable_recursion_pending();
        continue;
      }
      struct stat info {};
      ::lstat(path.c_str(), &info);
      std::string what = "links=" + std::to_string(info.st_nlink) + " ";
      if (S_ISLNK(info.st_mode)) what += "-> " + fs::read_symlink(path).string();
      if (S_ISREG(info.st_mode)) what += read_bytes(path);
      seen[fs::relative(path, root()).string()] = what;
    }
    return seen;
  }

 private:
  quenby::testing::TemporaryDirectory dir_;
  quenby::testing::TemporaryDirectory archives_;
};

inline mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

inline std::time_t mtime_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mtime;
}

}  // namespace commands::plugin::testing
