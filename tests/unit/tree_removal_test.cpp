// The file service's recursive remove: a tree goes whole or not at all, links
// go as links, and entries that appear during the removal are checked too.
#include "shell/services/fs/tree_removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/file_contents.h"
#include "tests/support/temporary_directory.h"

namespace shell::fs {
namespace {

namespace stdfs = std::filesystem;
using quenby::testing::TemporaryDirectory;

// Refuses every entry whose name begins with a dot, as the scope does.
std::optional<std::string> no_hidden(const std::string& location) {
  if (stdfs::path(location).filename().string().starts_with('.')) {
    return "forbidden path: " + location;
  }
  return std::nullopt;
}

TEST(TreeRemoval, RemovesTheTreeWholeOrNothingOfIt) {
  struct Case {
    const char* name;
    std::vector<const char*> files;  // below the folder removed
    const char* refused;             // the entry named in the error, or none
  };
  const Case cases[] = {
      {"in scope", {"show.cogs", "a/b/c/show.cogs", "a/empty/", "a/b/other.cogs"}, nullptr},
      {"a hidden file deep down", {"show.cogs", "a/b/c/.hidden", "z.cogs"}, "a/b/c/.hidden"},
      {"a hidden folder", {"show.cogs", "a/.git/config"}, "a/.git"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory data;
    const std::string top = data.make_folder("tree");
    for (const std::string file : c.files) {
      if (file.ends_with('/')) {
        data.make_folder("tree/" + file);
      } else {
        data.write("tree/" + file, "show");
      }
    }
    const auto error = remove_tree(top, no_hidden);
    if (!c.refused) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_FALSE(stdfs::exists(top));
      continue;
    }
    EXPECT_EQ(error, "cannot remove " + top + ": forbidden path: " + top + "/" + c.refused);
    for (const std::string file : c.files) {
      EXPECT_TRUE(stdfs::exists(top + "/" + file)) << file;
    }
  }
}

TEST(TreeRemoval, ALinkIsRemovedAsALinkAndItsTargetStays) {
  TemporaryDirectory data;
  const std::string elsewhere = data.write("elsewhere/keep.cogs", "keep");
  const std::string top = data.make_folder("tree");
  stdfs::create_directory_symlink(data / "elsewhere", top + "/folder-link");
  stdfs::create_symlink(elsewhere, top + "/file-link");
  stdfs::create_symlink(data / "missing", top + "/dangling");

  std::vector<std::string> asked;
  const auto error = remove_tree(top, [&](const std::string& location) {
    asked.push_back(location);
    return no_hidden(location);
  });
  EXPECT_EQ(error, std::nullopt);
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(top)));
  EXPECT_EQ(quenby::testing::file_contents(elsewhere), "keep");
  // Nothing behind a link was asked about, let alone removed.
  for (const auto& location : asked) EXPECT_FALSE(location.ends_with("keep.cogs")) << location;
}

TEST(TreeRemoval, ATreeDeeperThanTheWalkHoldsIsRefusedWhole) {
  TemporaryDirectory data;
  const std::string top = data.make_folder("tree");
  std::string deepest = "tree";
  for (std::size_t level = 0; level < kMaxRemovalDepth; ++level) deepest += "/d";
  data.write(deepest + "/show.cogs", "show");

  EXPECT_EQ(remove_tree(top, no_hidden),
            "cannot remove " + top + ": its folders are nested more than 256 deep");
  EXPECT_TRUE(stdfs::exists(data / deepest + "/show.cogs"));

  // One level less is removed.
  stdfs::remove_all(data / deepest);
  EXPECT_EQ(remove_tree(top, no_hidden), std::nullopt);
  EXPECT_FALSE(stdfs::exists(top));
}

TEST(TreeRemoval, AnEntryThatAppearsWhileRemovingIsCheckedBeforeItGoes) {
  TemporaryDirectory data;
  const std::string top = data.make_folder("tree");
  data.write("tree/a/show.cogs", "show");
  data.write("tree/b/show.cogs", "show");
  const std::string late = top + "/b/.late";
  // The first walk asks about the four entries; the new one is made as the
  // second begins, before it opens "b".
  int asked = 0;
  const auto error = remove_tree(top, [&](const std::string& location) {
    if (++asked == 5) std::ofstream(late) << "late";
    return no_hidden(location);
  });
  EXPECT_EQ(error, "cannot remove " + top + ": forbidden path: " + late);
  EXPECT_EQ(quenby::testing::file_contents(late), "late");
}

TEST(TreeRemoval, AFolderThatIsNoFolderIsNotWalked) {
  TemporaryDirectory data;
  const std::string file = data.write("show.cogs", "show");
  stdfs::create_directory_symlink(data.make_folder("target"), data / "link");
  EXPECT_EQ(remove_tree(file, no_hidden), "failed to remove " + file + ": Not a directory");
  EXPECT_EQ(remove_tree(data / "link", no_hidden),
            "failed to remove " + (data / "link") + ": Not a directory");
  EXPECT_EQ(remove_tree(data / "none", no_hidden),
            "failed to remove " + (data / "none") + ": No such file or directory");
  EXPECT_TRUE(stdfs::exists(file));
  EXPECT_TRUE(stdfs::exists(data / "target"));
}

}  // namespace
}  // namespace shell::fs
