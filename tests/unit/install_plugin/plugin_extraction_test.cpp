/*
 * Runs real gzip tar archives, built at test time by the fixture's script for each named recipe,
 * through check_plugin_archive, extract_plugin_archive and PluginReplacement. The helpers install
 * and replace follow the two paths an archive can take. It is either checked and then extracted
 * straight into plugins, or checked and then written through a hidden staging folder beside the
 * plugin folder. Tests compare contents, modes and times with what the recipes set. They snapshot
 * everything beside plugins before and after, to show that hostile entries change nothing outside
 * it. check_plugin_archive must succeed before either path writes anything.
 */
#include "src/commands/install_plugin/plugin_extraction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "src/commands/install_plugin/plugin_archive.h"
#include "src/commands/install_plugin/plugin_replacement.h"
#include "tests/unit/install_plugin/plugin_archive_fixture.h"

namespace commands::plugin {
namespace {

using namespace testing;

// Every file and folder the format test checks must carry this modification time, so extraction
// has to restore times rather than keep the time of writing.
constexpr std::time_t kArchiveTime = 1620097321;  // 2021-05-04 03:02:01 UTC, set by the recipes

// Returns how many entries landed, or the error. A failed check is prefixed with "refused: " so
// tests can tell a refusal before writing from a failure during extraction.
shell::Expected<std::size_t> install(const ShowFolder& show, const std::string& recipe) {
  const auto archive = check_plugin_archive(show.archive(recipe));
  if (!archive) return shell::Unexpected{"refused: " + archive.error()};
  const auto tree = extract_plugin_archive(*archive, show.plugins().string());
  if (!tree) return shell::Unexpected{tree.error()};
  return tree->landed.size();
}

// As install_plugin does it: through the hidden folder beside the plugin folder.
shell::Expected<std::size_t> replace_with(const ShowFolder& show, const std::string& bytes) {
  const auto archive = check_plugin_archive(bytes);
  if (!archive) return shell::Unexpected{"refused: " + archive.error()};
  // begin takes the plugins folder and the plugin's folder name. If it fails, the error is
  // prefixed with "not begun: " and replace is never reached.
  auto replacement = PluginReplacement::begin(show.plugins().string(), kPlugin);
  if (!replacement) return shell::Unexpected{"not begun: " + replacement.error()};
  // The count that replace gives is returned unchanged.
  return replacement.value().replace(*archive);
}

// The archive is built inside this same show folder, so the absolute paths that a recipe names
// point at this folder's "outside".
shell::Expected<std::size_t> replace(const ShowFolder& show, const std::string& recipe) {
  return replace_with(show, show.archive(recipe));
}

// Everything below `folder`: what each path is, its mode, its time and the
// inode it shares with others (numbered in the order first met).
std::map<std::string, std::string> tree_of(const fs::path& folder) {
  // Keys are paths relative to `folder`, so two trees in different places compare equal when their
  // contents match.
  std::map<std::string, std::string> seen;
  // Maps each shared inode to a small number, so hard links compare equal across two trees even
  // though the real inode numbers differ.
  std::map<ino_t, std::size_t> inodes;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.push_back(entry.path());
  // Sorting makes the inode numbering follow path order rather than directory iteration order,
  // which can differ between two trees.
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // The full st_mode is kept, so both a difference in file type and one in permission bits show.
    std::string what = "mode=" + std::to_string(info.st_mode) + " ";
    // Folder times aside: writing beside a folder changes its time.
    if (!S_ISDIR(info.st_mode)) what += "mtime=" + std::to_string(info.st_mtime) + " ";
    // Only non-folders with more than one link get an inode number; folders always have several
    // links and are left out.
    if (info.st_nlink > 1 && !S_ISDIR(info.st_mode)) {
      // emplace keeps the number of an inode already seen, and a new one gets the current map
      // size, e.g. 0 for the first shared inode and 1 for the second.
      what += "inode=" + std::to_string(inodes.emplace(info.st_ino, inodes.size()).first->second);
    }
    if (S_ISLNK(info.st_mode)) what += "-> " + fs::read_symlink(path).string();
    if (S_ISREG(info.st_mode)) what += read_bytes(path);
    seen[fs::relative(path, folder).string()] = what;
  }
  return seen;
}

// Sets a file-creation mask for one test: extracted modes must not go through it.
class Umask {
 public:
  // umask returns the previous mask, which the destructor puts back so later tests run under the
  // mask they started with.
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(PluginExtraction, EveryArchiveFormatGivesTheSameTree) {
  // Under 077 any mode passed through the mask would lose its group and other bits, so the 0640
  // and 0755 expected below show that modes are set exactly.
  const Umask mask(077);
  // Each format must yield the same files, contents, modes and times, with a fresh show folder per
  // recipe.
  for (const std::string recipe : {"gnu", "ustar", "posix", "bsdtar-pax", "bsdtar-ustar"}) {
    SCOPED_TRACE(recipe);
    const ShowFolder show;
    const auto written = install(show, recipe);
    ASSERT_TRUE(written) << written.error();
    const fs::path plugin = show.plugins() / kPlugin;
    // This folder name is longer than the hundred-byte tar name field, so each format has to store
    // it through its own long-name mechanism.
    const fs::path long_folder =
        plugin / "lib" /
        "a-folder-name-long-enough-to-need-more-than-the-hundred-bytes-of-a-tar-name-field";
    EXPECT_EQ(read_bytes(plugin / "manifest.json"),
              "{\"id\": \"com.zidivezuravered.cogs.plugin\", \"version\": \"2.0.0\"}\n");
    EXPECT_EQ(read_bytes(plugin / "bin/run.sh"), "#!/bin/sh\necho plugin\n");
    // 70000 bytes spans many 512-byte tar blocks, so data split across blocks is checked too.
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
    // The symbolic link text and hard link identity are checked only for the bsdtar recipes.
    if (recipe.starts_with("bsdtar")) {
      EXPECT_EQ(fs::read_symlink(plugin / "run"), "bin/run.sh");
      EXPECT_TRUE(fs::equivalent(plugin / "manifest.json", plugin / "manifest-copy.json"));
    }
  }
}

// Holes in sparse entries must come back as zero bytes. "inner" has data on both sides of a run of
// zeros filling it out to 300 KiB. "tail" ends in zeros, so its length must still reach the full
// 200 KiB.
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

// Each recipe is either written with its hostile parts kept below plugins or refused whole. Either
// way nothing under the show folder but outside plugins may change, compared by content, link text
// and link count.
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
    // The snapshot is taken before install, so any file written, link made or hard link added
    // outside plugins shows as a difference.
    const auto before = show.outside_plugins();
    const auto written = install(show, c.recipe);
    EXPECT_EQ(written.has_value(), c.succeeds) << (written ? "" : written.error());
    if (!written) {
      EXPECT_TRUE(written.error().starts_with("refused: ")) << written.error();
      // A refusal must come before any write, so plugins stays empty.
      EXPECT_TRUE(fs::is_empty(show.plugins()));
    }
    EXPECT_EQ(show.outside_plugins(), before);
  }
}

// The error names the archive entry that first leads out, e.g. "a/l" for link-up-later. A hard
// link to a path the archive lacks names that missing path.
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
    // An absolute entry path is placed relative to plugins: the outside folder's own path, without
    // its root, is joined below plugins.
    const fs::path landed = show.plugins() / show.outside().relative_path() / "absolute.txt";
    EXPECT_EQ(read_bytes(landed), "pwned\n");
  }
  {
    // A hard link to an absolute path links the copy below "plugins", not the original.
    const ShowFolder show;
    ASSERT_TRUE(install(show, "hardlink-absolute"));
    const fs::path copy = show.plugins() / show.outside().relative_path() / "secret.txt";
    EXPECT_TRUE(fs::equivalent(copy, show.plugins() / kPlugin / "h"));
    // A link count of 1 on the original shows no hard link was made to it.
    EXPECT_EQ(fs::hard_link_count(show.outside() / "secret.txt"), 1u);
  }
  {
    // A pax header's path wins over the name in the ustar header.
    const ShowFolder show;
    ASSERT_TRUE(install(show, "pax-path"));
    EXPECT_EQ(read_bytes(show.plugins() / kPlugin / "from-pax.txt"), "from pax\n");
    // When a pax path overrides the ustar name, the ustar name is not written at all.
    EXPECT_FALSE(fs::exists(show.plugins() / "innocent.txt"));
  }
  {
    // Links that climb but stay inside are written as they are.
    const ShowFolder show;
    ASSERT_TRUE(install(show, "links-inside"));
    EXPECT_EQ(fs::read_symlink(show.plugins() / kPlugin / "bin/tool"), "../lib/tool.sh");
    EXPECT_EQ(read_bytes(show.plugins() / kPlugin / "bin/tool"), "plugin\n");
    // A ".." link from the plugin folder still resolves inside plugins, so it is kept, and reading
    // through "top-link" reaches the plugin's files.
    EXPECT_EQ(fs::read_symlink(show.plugins() / kPlugin / "plugins-link"), "..");
    EXPECT_EQ(read_bytes(show.plugins() / "top-link/tool.sh"), "plugin\n");
  }
}

// A symbolic link already present where the archive writes is checked like an archive link.
// Because "bin" points out of plugins, the install fails naming that entry, and nothing outside
// changes.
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

// Both files are written through a link that stays inside the plugin folder and must be readable
// at the link's target.
TEST(PluginExtraction, LinksThatStayInsidePluginsAreFollowed) {
  const ShowFolder show;
  const auto written = install(show, "symlink-inside");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_bytes(show.plugins() / kPlugin / "real/file.txt"), "through the link\n");
  EXPECT_EQ(read_bytes(show.plugins() / kPlugin / "real/other.txt"), "through the link\n");
}

// Setuid, setgid and sticky bits are removed, and each expected mode below is the permission bits
// alone.
TEST(PluginExtraction, SetIdAndStickyBitsAreDropped) {
  const ShowFolder show;
  ASSERT_TRUE(install(show, "setuid"));
  const fs::path plugin = show.plugins() / kPlugin;
  EXPECT_EQ(mode_of(plugin / "suid"), 0755u);
  EXPECT_EQ(mode_of(plugin / "sgid"), 0711u);
  EXPECT_EQ(mode_of(plugin / "shared"), 0777u);
  EXPECT_EQ(mode_of(plugin / "group"), 0775u);
}

// A symbolic link where an archived file goes is replaced by the file, not written through, so the
// outside secret is untouched. A file beside the plugin that the archive does not name is left as
// it was.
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

// The second argument limits the unpacked tar size: the exact size passes and one byte less is
// refused.
TEST(PluginArchive, ATarLargerThanTheLimitIsRefusedBeforeItIsHeld) {
  const ShowFolder show;
  const std::string bomb = show.archive("zeros");
  const auto whole = check_plugin_archive(bomb);
  ASSERT_TRUE(whole) << whole.error();
  const std::size_t size = whole->tar().size();
  // Over 3 MiB unpacked from under 64 KiB of input, so only the unpacked size can trigger the
  // limit.
  EXPECT_GT(size, std::size_t{3} << 20);
  EXPECT_LT(bomb.size(), std::size_t{64} << 10);

  EXPECT_TRUE(check_plugin_archive(bomb, size));
  const auto refused = check_plugin_archive(bomb, size - 1);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("unpacks to more than"), std::string::npos) << refused.error();
  // A 2 MiB limit is below the unpacked size, so the same archive is refused.
  EXPECT_FALSE(check_plugin_archive(bomb, std::size_t{2} << 20));
}

// An archive split into two gzip members unpacks to a tar of the same size as the single-member
// one. Bytes after the last member do not cause a refusal.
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

// Truncated, uncompressed, non-gzip, non-archive and empty inputs are all refused.
TEST(PluginArchive, WhatIsNoCompleteGzipTarIsRefusedWhole) {
  const ShowFolder show;
  for (const std::string recipe : {"truncated", "uncompressed", "gzip-html", "html", "fifo"}) {
    SCOPED_TRACE(recipe);
    EXPECT_FALSE(check_plugin_archive(show.archive(recipe)));
  }
  EXPECT_FALSE(check_plugin_archive(""));
  // The tar is whole, but the gzip trailer that vouches for it is cut off.
  const std::string gnu = show.archive("gnu");
  // Cutting four bytes removes the length field that ends the gzip trailer. The uncut archive
  // passes on the next line, so the cut alone causes the refusal.
  EXPECT_FALSE(check_plugin_archive(gnu.substr(0, gnu.size() - 4)));
  EXPECT_TRUE(check_plugin_archive(show.archive("gnu")));
}

// Each archive is extracted straight into a fresh "in-place" folder, and also written through
// staging into plugins, which first holds an old plugin. The two trees must match in paths, modes,
// file times, hard-link sharing and contents, so the old folder must be gone and staging removed.
TEST(PluginReplacement, GivesTheTreeThatWritingInPlaceGives) {
  // Entries inside the plugin folder and beside it, through links both ways.
  for (const std::string recipe :
       {"gnu", "bsdtar-pax", "sparse-posix", "setuid", "dotdot", "absolute", "hardlink-absolute",
        "pax-path", "symlink-inside", "links-inside"}) {
    SCOPED_TRACE(recipe);
    // One show folder, so that the paths that the archive names are the same.
    const ShowFolder show;
    const std::string bytes = show.archive(recipe);
    const auto archive = check_plugin_archive(bytes);
    ASSERT_TRUE(archive) << archive.error();
    const fs::path in_place = show.root() / "in-place";
    fs::create_directory(in_place);
    ASSERT_TRUE(extract_plugin_archive(*archive, in_place.string()));
    fs::create_directories(show.plugins() / kPlugin / "old");
    std::ofstream(show.plugins() / kPlugin / "old" / "old-plugin.txt") << "old";
    const auto written = replace_with(show, bytes);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(tree_of(show.plugins()), tree_of(in_place));
    // Some recipes write no plugin folder, so its time is compared only when it exists, since
    // tree_of leaves folder times out.
    if (fs::exists(in_place / kPlugin)) {
      EXPECT_EQ(mtime_of(show.plugins() / kPlugin), mtime_of(in_place / kPlugin));
    }
    EXPECT_FALSE(fs::exists(show.plugins() / kStagingFolderName));
  }
}

// Archive entries outside the plugin's own folder are merged into plugins: a file the archive
// names is overwritten, and unrelated files stay.
TEST(PluginReplacement, EntriesBesideThePluginJoinWhatPluginsHolds) {
  const ShowFolder show;
  // "absolute" lands below "plugins" at the outside folder's own path.
  const fs::path landed = show.plugins() / show.outside().relative_path();
  fs::create_directories(landed);
  std::ofstream(landed / "other.txt") << "not the archive's";
  std::ofstream(landed / "absolute.txt") << "replaced";
  std::ofstream(show.plugins() / "beside.txt") << "not the archive's";
  ASSERT_TRUE(replace(show, "absolute"));
  EXPECT_EQ(read_bytes(landed / "other.txt"), "not the archive's");
  EXPECT_EQ(read_bytes(landed / "absolute.txt"), "pwned\n");
  EXPECT_EQ(read_bytes(show.plugins() / "beside.txt"), "not the archive's");
}

// Each prepared obstacle makes writing beside the plugin fail. The replacement must then fail,
// keep the old plugin, remove staging and change nothing outside plugins.
TEST(PluginReplacement, WhatCannotBeWrittenBesideThePluginKeepsTheOldOne) {
  struct Case {
    std::string name;
    std::function<void(const ShowFolder&)> prepare;
    std::string reason;
  };
  const Case cases[] = {
      {"a link in plugins that leads out",
       [](const ShowFolder& show) {
         // The first component of the outside folder's path below plugins becomes a link back out,
         // so the "absolute" entry would be written through it.
         const fs::path first = *show.outside().relative_path().begin();
         fs::create_directory_symlink("../outside", show.plugins() / first);
       },
       ": a link that leads outside the plugins folder"},
      {"a folder where a file goes",
       [](const ShowFolder& show) {
         // A folder at the place of absolute.txt blocks writing that file.
         fs::create_directories(show.plugins() / show.outside().relative_path() / "absolute.txt");
       },
       "absolute.txt: a folder is in the way"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ShowFolder show;
    fs::create_directories(show.plugins() / kPlugin);
    std::ofstream(show.plugins() / kPlugin / "old-plugin.txt") << "old";
    c.prepare(show);
    const auto before = show.outside_plugins();
    const auto written = replace(show, "absolute");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find(c.reason), std::string::npos) << written.error();
    EXPECT_EQ(read_bytes(show.plugins() / kPlugin / "old-plugin.txt"), "old");
    EXPECT_FALSE(fs::exists(show.plugins() / kStagingFolderName));
    EXPECT_EQ(show.outside_plugins(), before);
  }
}

// A plain file where the plugin folder should be stops begin, which leaves both that file and
// staging content already present untouched.
TEST(PluginReplacement, NothingBeginsWhereThePluginFolderCannotBeReplaced) {
  const ShowFolder show;
  std::ofstream(show.plugins() / kPlugin) << "a file";
  const fs::path left = show.plugins() / kStagingFolderName / "new";
  fs::create_directories(left);
  EXPECT_FALSE(PluginReplacement::begin(show.plugins().string(), kPlugin));
  EXPECT_EQ(read_bytes(show.plugins() / kPlugin), "a file");
  EXPECT_TRUE(fs::exists(left));
}

// A link at the plugin folder's place is itself replaced by a real folder, and its target outside
// plugins is not written to.
TEST(PluginReplacement, ALinkInThePluginFolderPlaceGoesItselfNotItsTarget) {
  const ShowFolder show;
  fs::create_directory_symlink("../outside", show.plugins() / kPlugin);
  const auto before = show.outside_plugins();
  ASSERT_TRUE(replace(show, "gnu"));
  EXPECT_FALSE(fs::is_symlink(show.plugins() / kPlugin));
  EXPECT_TRUE(fs::exists(show.plugins() / kPlugin / "manifest.json"));
  EXPECT_EQ(show.outside_plugins(), before);
}

// The "absolute" recipe puts nothing in the plugin folder, so after replacement that folder no
// longer exists.
TEST(PluginReplacement, AnArchiveWithoutThePluginFolderTakesTheOldOneAway) {
  const ShowFolder show;
  fs::create_directories(show.plugins() / kPlugin);
  std::ofstream(show.plugins() / kPlugin / "old-plugin.txt") << "old";
  ASSERT_TRUE(replace(show, "absolute"));
  EXPECT_FALSE(fs::exists(show.plugins() / kPlugin));
  EXPECT_FALSE(fs::exists(show.plugins() / kStagingFolderName));
}

}  // namespace
}  // namespace commands::plugin
