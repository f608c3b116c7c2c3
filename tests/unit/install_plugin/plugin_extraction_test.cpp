#include "src/commands/install_plugin/plugin_extraction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "src/commands/install_plugin/plugin_archive.h"
#include "tests/unit/install_plugin/plugin_archive_fixture.h"

namespace commands::plugin {
namespace {

using namespace testing;

constexpr std::time_t kArchiveTime = 1620097321;  // 2021-05-04 03:02:01 UTC, set by the recipes

shell::Expected<std::size_t> install(const ShowFolder& show, const std::string& recipe) {
  const auto archive = check_plugin_archive(show.archive(recipe));
  if (!archive) return shell::Unexpected{"refused: " + archive.error()};
  return extract_plugin_archive(*archive, show.plugins().string());
}

// Sets a file-creation mask for one test: extracted modes must not go through it.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(PluginExtraction, EveryArchiveFormatGivesTheSameTree) {
  const Umask mask(077);
  for (const std::string recipe : {"gnu", "ustar", "posix", "bsdtar-pax", "bsdtar-ustar"}) {
    SCOPED_TRACE(recipe);
    const ShowFolder show;
    const auto written = install(show, recipe);
    ASSERT_TRUE(written) << written.error();
    const fs::path plugin = show.plugins() / kPlugin;
    const fs::path long_folder =
        plugin / "lib" /
        "a-folder-name-long-enough-to-need-more-than-the-hundred-bytes-of-a-tar-name-field";
    EXPECT_EQ(read_bytes(plugin / "manifest.json"),
              "{\"id\": \"com.zidivezuravered.cogs.plugin\", \"version\": \"2.0.0\"}\n");
    EXPECT_EQ(read_bytes(plugin / "bin/run.sh"), "#!/bin/sh\necho plugin\n");
    EXPECT_EQ(fs::file_size(long_folder / "data.bin"), 70000u);
    EXPECT_EQ(read_bytes(plugin / "docs/notes-\xC3\xA9.txt"), "Notizen\n");

    EXPECT_EQ(mode_of(plugin / "manifest.json"), 0640u);
    EXPECT_EQ(mode_of(plugin / "bin/run.sh"), 0755u);
    EXPECT_EQ(mode_of(plugin / "docs"), 0750u);
    EXPECT_EQ(mode_of(plugin), 0755u);
    // Folders get their times after everything inside them has been written.
    for (const fs::path& p : {plugin, plugin / "bin", plugin / "docs", long_folder,
                              plugin / "bin/run.sh", long_folder / "data.bin"}) {
      EXPECT_EQ(mtime_of(p), kArchiveTime) << p;
    }
    if (recipe.starts_with("bsdtar")) {
      EXPECT_EQ(fs::read_symlink(plugin / "run"), "bin/run.sh");
      EXPECT_TRUE(fs::equivalent(plugin / "manifest.json", plugin / "manifest-copy.json"));
    }
  }
}

TEST(PluginExtraction, SparseFilesComeBackWhole) {
  for (const std::string recipe : {"sparse-gnu", "sparse-posix"}) {
    SCOPED_TRACE(recipe);
    const ShowFolder show;
    const auto written = install(show, recipe);
    ASSERT_TRUE(written) << written.error();
    std::string inner = "start";
    inner.resize(300 * 1024, '\0');
    inner += "end";
    std::string tail = "start";
    tail.resize(200 * 1024, '\0');
    EXPECT_EQ(read_bytes(show.plugins() / kPlugin / "inner"), inner);
    EXPECT_EQ(read_bytes(show.plugins() / kPlugin / "tail"), tail);
  }
}

TEST(PluginExtraction, HostileArchivesWriteNothingOutsidePlugins) {
  struct Case {
    std::string recipe;
    bool succeeds;  // otherwise refused whole, before anything is written
  };
  const Case cases[] = {
      {"dotdot", true},
      {"pax-path-escape", true},
      {"absolute", true},
      {"hardlink-absolute", true},
      {"links-inside", true},
      {"symlink-escape", false},
      {"symlink-absolute", false},
      {"hardlink-out", false},
      {"link-absolute", false},
      {"link-up", false},
      {"link-top-absolute", false},
      {"link-up-later", false},
      {"link-through-link", false},
      {"hardlink-to-link", false},
      {"hardlink-to-nothing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recipe);
    const ShowFolder show;
    const auto before = show.outside_plugins();
    const auto written = install(show, c.recipe);
    EXPECT_EQ(written.has_value(), c.succeeds) << (written ? "" : written.error());
    if (!written) {
      EXPECT_TRUE(written.error().starts_with("refused: ")) << written.error();
      EXPECT_TRUE(fs::is_empty(show.plugins()));
    }
    EXPECT_EQ(show.outside_plugins(), before);
  }
}

TEST(PluginArchive, ALinkIsRefusedWithTheEntryThatLeadsOut) {
  const ShowFolder show;
  const std::pair<std::string, std::string> cases[] = {
      {"link-up", "up-link: a link that leads outside the plugins folder"},
      {"link-up-later", "a/l: a link that leads outside the plugins folder"},
      {"hardlink-to-link", "top: a link that leads outside the plugins folder"},
      {"hardlink-to-nothing", "h: a hard link to beside.txt, which the archive does not hold"},
  };
  for (const auto& [recipe, reason] : cases) {
    SCOPED_TRACE(recipe);
    const auto refused = check_plugin_archive(show.archive(recipe));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find(reason), std::string::npos) << refused.error();
  }
}

TEST(PluginExtraction, WhatHostileArchivesLeaveInsidePlugins) {
  {
    // ".." entries are skipped and the entries after them still written.
    const ShowFolder show;
    ASSERT_TRUE(install(show, "dotdot"));
    EXPECT_EQ(read_bytes(show.plugins() / kPlugin / "after-dotdot.txt"), "kept\n");
  }
  {
    // An absolute path lands below "plugins".
    const ShowFolder show;
    ASSERT_TRUE(install(show, "absolute"));
    const fs::path landed = show.plugins() / show.outside().relative_path() / "absolute.txt";
    EXPECT_EQ(read_bytes(landed), "pwned\n");
  }
  {
    // A hard link to an absolute path links the copy below "plugins", not the original.
    const ShowFolder show;
    ASSERT_TRUE(install(show, "hardlink-absolute"));
    const fs::path copy = show.plugins() / show.outside().relative_path() / "secret.txt";
    EXPECT_TRUE(fs::equivalent(copy, show.plugins() / kPlugin / "h"));
    EXPECT_EQ(fs::hard_link_count(show.outside() / "secret.txt"), 1u);
  }
  {
    // A pax header's path wins over the name in the ustar header.
    const ShowFolder show;
    ASSERT_TRUE(install(show, "pax-path"));
    EXPECT_EQ(read_bytes(show.plugins() / kPlugin / "from-pax.txt"), "from pax\n");
    EXPECT_FALSE(fs::exists(show.plugins() / "innocent.txt"));
  }
  {
    // Links that climb but stay inside are written as they are.
    const ShowFolder show;
    ASSERT_TRUE(install(show, "links-inside"));
    EXPECT_EQ(fs::read_symlink(show.plugins() / kPlugin / "bin/tool"), "../lib/tool.sh");
    EXPECT_EQ(read_bytes(show.plugins() / kPlugin / "bin/tool"), "plugin\n");
    EXPECT_EQ(fs::read_symlink(show.plugins() / kPlugin / "plugins-link"), "..");
    EXPECT_EQ(read_bytes(show.plugins() / "top-link/tool.sh"), "plugin\n");
  }
}

TEST(PluginExtraction, ALinkAlreadyInPluginsThatLeadsOutIsNotWrittenThrough) {
  const ShowFolder show;
  fs::create_directories(show.plugins() / kPlugin);
  fs::create_directory_symlink("../../outside", show.plugins() / kPlugin / "bin");
  const auto before = show.outside_plugins();
  const auto written = install(show, "gnu");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("bin: a link that leads outside the plugins folder"),
            std::string::npos)
      << written.error();
  EXPECT_EQ(show.outside_plugins(), before);
}

TEST(PluginExtraction, LinksThatStayInsidePluginsAreFollowed) {
  const ShowFolder show;
  const auto written = install(show, "symlink-inside");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_bytes(show.plugins() / kPlugin / "real/file.txt"), "through the link\n");
  EXPECT_EQ(read_bytes(show.plugins() / kPlugin / "real/other.txt"), "through the link\n");
}

TEST(PluginExtraction, SetIdAndStickyBitsAreDropped) {
  const ShowFolder show;
  ASSERT_TRUE(install(show, "setuid"));
  const fs::path plugin = show.plugins() / kPlugin;
  EXPECT_EQ(mode_of(plugin / "suid"), 0755u);
  EXPECT_EQ(mode_of(plugin / "sgid"), 0711u);
  EXPECT_EQ(mode_of(plugin / "shared"), 0777u);
  EXPECT_EQ(mode_of(plugin / "group"), 0775u);
}

TEST(PluginExtraction, ExistingFilesAreReplacedAndLinksInTheirPlaceNotFollowed) {
  const ShowFolder show;
  fs::create_directories(show.plugins() / kPlugin);
  fs::create_symlink(show.outside() / "secret.txt", show.plugins() / kPlugin / "manifest.json");
  std::ofstream(show.plugins() / "beside.txt") << "not the archive's";

  const auto before = show.outside_plugins();
  const auto written = install(show, "gnu");
  ASSERT_TRUE(written) << written.error();
  EXPECT_FALSE(fs::is_symlink(show.plugins() / kPlugin / "manifest.json"));
  EXPECT_EQ(read_bytes(show.plugins() / kPlugin / "manifest.json"),
            "{\"id\": \"com.zidivezuravered.cogs.plugin\", \"version\": \"2.0.0\"}\n");
  EXPECT_EQ(show.outside_plugins(), before);
  EXPECT_EQ(read_bytes(show.plugins() / "beside.txt"), "not the archive's");
}

TEST(PluginArchive, ATarLargerThanTheLimitIsRefusedBeforeItIsHeld) {
  const ShowFolder show;
  const std::string bomb = show.archive("zeros");
  const auto whole = check_plugin_archive(bomb);
  ASSERT_TRUE(whole) << whole.error();
  const std::size_t size = whole->tar().size();
  EXPECT_GT(size, std::size_t{3} << 20);
  EXPECT_LT(bomb.size(), std::size_t{64} << 10);

  EXPECT_TRUE(check_plugin_archive(bomb, size));
  const auto refused = check_plugin_archive(bomb, size - 1);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("unpacks to more than"), std::string::npos) << refused.error();
  EXPECT_FALSE(check_plugin_archive(bomb, std::size_t{2} << 20));
}

TEST(PluginArchive, GzipMembersFollowOneAnotherAndWhatComesAfterIsIgnored) {
  const ShowFolder show;
  const std::string gnu = show.archive("gnu");
  const auto single = check_plugin_archive(gnu);
  ASSERT_TRUE(single) << single.error();
  const auto two = check_plugin_archive(show.archive("two-members"));
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->tar().size(), single->tar().size());
  EXPECT_TRUE(check_plugin_archive(gnu + "trailing bytes"));
}

TEST(PluginArchive, WhatIsNoCompleteGzipTarIsRefusedWhole) {
  const ShowFolder show;
  for (const std::string recipe : {"truncated", "uncompressed", "gzip-html", "html", "fifo"}) {
    SCOPED_TRACE(recipe);
    EXPECT_FALSE(check_plugin_archive(show.archive(recipe)));
  }
  EXPECT_FALSE(check_plugin_archive(""));
  // The tar is whole, but the gzip trailer that vouches for it is cut off.
  const std::string gnu = show.archive("gnu");
  EXPECT_FALSE(check_plugin_archive(gnu.substr(0, gnu.size() - 4)));
  EXPECT_TRUE(check_plugin_archive(show.archive("gnu")));
}

}  // namespace
}  // namespace commands::plugin
