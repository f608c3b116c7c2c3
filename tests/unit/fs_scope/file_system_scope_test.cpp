/*
 * Tests a file-system scope that converts granted pattern values into a PathScope and checks paths
 * against it, together with patterns allowed, admitted or forbidden at run time. Each fixture
 * roots a new scope at a fresh data folder inside a temporary directory and converts the granted
 * values once. Every check therefore combines the scope's own runtime patterns with that converted
 * set. The cases cover relative paths resolved on a base, hidden names, symbolic links, ASCII-only
 * case folding, glob characters taken literally, conversion failures, change listeners and
 * admissions from several threads.
 */
#include "shell/scope/fs/file_system_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temporary_directory.h"

namespace shell::scope::fs {
namespace {

using quenby::testing::TemporaryDirectory;

// The file-system values that the grants give the file service.
const std::vector<std::string> kGrantedValues{"$APPLOCALDATA", "$APPLOCALDATA/**", "$APPLOCALDATA",
                                              "$APPLOCALDATA/**"};

class FileSystemScopeTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so tmp_ exists before data_ is made inside it, and
  // scope_ exists before granted_ is converted by it.
  FileSystemScopeTest()
      : data_(tmp_.make_folder("share/app")),
        scope_(data_),
        granted_(scope_.convert(kGrantedValues, {})) {}

  // An empty base leaves the path as written, so a relative path with no base is refused, as the
  // last granted case shows.
  PathCheck check(std::string_view path, std::string_view base = "") const {
    return scope_.check(path, base, granted_);
  }

  TemporaryDirectory tmp_;
  std::string data_;
  FileSystemScope scope_;
  PathScope granted_;
};

TEST_F(FileSystemScopeTest, GrantedValuesAdmitTheDataDirectoryAndItsVisibleContents) {
  tmp_.write("share/app/backups/show-2024-01-01-10-00-00.cogs");
  tmp_.write("share/app/backups/.hidden-2024-01-01-10-00-00.cogs");
  tmp_.write("elsewhere/show.cogs");
  // The link sits inside the data folder but leads outside it; the "link/show.cogs" case is
  // refused, so links are followed before any pattern is matched.
  ASSERT_EQ(symlink((tmp_ / "elsewhere").c_str(), (tmp_ / "share/app/link").c_str()), 0);
  struct Case {
    std::string path;
    std::string base;
    bool allowed;
  };
  // An empty path on the data base is the data folder itself. A file that does not exist yet is
  // still admitted. The upper-case spelling passes because ASCII letters are compared without
  // case.
  const std::vector<Case> cases{
      {"", data_, true},
      {data_, "", true},
      {"settings.json", data_, true},
      {"backups", data_, true},
      {"backups/show-2024-01-01-10-00-00.cogs", data_, true},
      {"backups/not-yet-written.cogs", data_, true},
      {"BACKUPS/Show-2024-01-01-10-00-00.COGS", data_, true},
      {"backups/.hidden-2024-01-01-10-00-00.cogs", data_, false},
      {".persisted-scope", data_, false},
      {"../other-app/settings.json", data_, false},
      {"link/show.cogs", data_, false},
      {tmp_ / "elsewhere/show.cogs", "", false},
      {"relative-without-base", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto result = check(c.path, c.base);
    EXPECT_EQ(result.allowed, c.allowed) << result.error;
    // Every refusal has an error beginning "forbidden path: ", whichever rule refused it.
    if (!c.allowed) {
      EXPECT_TRUE(result.error.starts_with("forbidden path: ")) << result.error;
    }
  }
}

// Only ASCII letters fold. In the upper-case spelling, every letter after the accented capital is
// ASCII and matches; the accented capital itself is unchanged, so it matches too. The lower-case
// accented letter is a different character, so that path is refused.
TEST_F(FileSystemScopeTest, NonAsciiLettersMustMatchInCase) {
  const std::string folder = tmp_.make_folder("Émile");
  ASSERT_TRUE(scope_.allow_folder(folder, FolderDepth::recursive));
  EXPECT_TRUE(check(tmp_ / "Émile/show.cogs").allowed);
  EXPECT_TRUE(check(tmp_ / "ÉMILE/show.cogs").allowed);
  EXPECT_FALSE(check(tmp_ / "émile/show.cogs").allowed);
}

// A forbid wins even when the same file is allowed afterwards. A recursive forbid covers the
// folder itself as well as what lies below it, and the deny list given to convert refuses only the
// names it matches.
TEST_F(FileSystemScopeTest, ForbiddenPatternsWinOverAllowedOnes) {
  const std::string marker = data_ + "/.persisted-scope";
  scope_.forbid_file(marker);
  scope_.allow_file(marker);
  EXPECT_FALSE(check(".persisted-scope", data_).allowed);

  scope_.forbid_folder(data_ + "/backups", FolderDepth::recursive);
  EXPECT_FALSE(check("backups/show.cogs", data_).allowed);
  EXPECT_FALSE(check("backups", data_).allowed);
  EXPECT_TRUE(check("settings.json", data_).allowed);

  const auto denying = scope_.convert(kGrantedValues, {"$APPLOCALDATA/*.json"});
  EXPECT_FALSE(scope_.check("settings.json", data_, denying).allowed);
  EXPECT_TRUE(scope_.check("settings.cogs", data_, denying).allowed);
}

// admit_file takes the path literally, so the brackets and star in the name match only those
// characters. It returns no value on success and an error for a relative path; allow_file returns
// false in that case.
TEST_F(FileSystemScopeTest, AdmittedPathsMatchOnlyThemselves) {
  const std::string show = tmp_.write("shows/live [main]*.cogs");
  tmp_.write("shows/live m*.cogs");
  ASSERT_EQ(scope_.admit_file(show), std::nullopt);
  EXPECT_TRUE(check(show).allowed);
  EXPECT_FALSE(check(tmp_ / "shows/live m*.cogs").allowed);
  EXPECT_FALSE(check(tmp_ / "shows/live [main]x.cogs").allowed);
  EXPECT_FALSE(check(tmp_ / "shows").allowed);

  const std::string direct = tmp_.make_folder("direct");
  ASSERT_EQ(scope_.admit_folder(direct, FolderDepth::direct_entries), std::nullopt);
  EXPECT_TRUE(check(direct).allowed);
  EXPECT_TRUE(check(direct + "/a.cogs").allowed);
  EXPECT_FALSE(check(direct + "/sub/a.cogs").allowed);

  // admit_dropped admits a folder with everything below it, but admits a file alone, without its
  // siblings.
  const std::string dropped = tmp_.make_folder("dropped");
  const std::string dropped_file = tmp_.write("loose/one.cogs");
  ASSERT_EQ(scope_.admit_dropped(dropped), std::nullopt);
  ASSERT_EQ(scope_.admit_dropped(dropped_file), std::nullopt);
  EXPECT_TRUE(check(dropped + "/sub/deeper/a.cogs").allowed);
  EXPECT_TRUE(check(dropped_file).allowed);
  EXPECT_FALSE(check(tmp_ / "loose/two.cogs").allowed);

  EXPECT_NE(scope_.admit_file("relative.cogs"), std::nullopt);
  EXPECT_FALSE(scope_.allow_file("relative.cogs"));
}

// The link is stored as its resolved target, so the runtime patterns list the target, and a check
// through the link reports that target as resolved_path.
TEST_F(FileSystemScopeTest, APickedLinkAdmitsItsTargetAndTheLinkLeadsThere) {
  const std::string target = tmp_.write("real/show.cogs");
  const std::string link = tmp_ / "show-link.cogs";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(scope_.admit_file(link), std::nullopt);
  EXPECT_EQ(scope_.runtime_patterns().allowed, std::vector<std::string>{target});
  const auto through_link = check(link);
  EXPECT_TRUE(through_link.allowed);
  EXPECT_EQ(through_link.resolved_path, target);
}

// Each value fails differently: an unknown variable, a variable name with extra letters, a
// relative pattern, and "**" joined to other characters. One bad value spoils the whole converted
// scope, so even a path the valid first value admits is refused with the conversion error.
TEST_F(FileSystemScopeTest, ValuesThatCannotBeConvertedFailEveryCheck) {
  for (const std::string value :
       {"$HOME/**", "$APPLOCALDATAX", "relative/**", "$APPLOCALDATA/a**"}) {
    SCOPED_TRACE(value);
    const auto broken = scope_.convert({"$APPLOCALDATA/**", value}, {});
    ASSERT_TRUE(broken.conversion_error().has_value());
    EXPECT_NE(broken.conversion_error()->find(value), std::string::npos);
    const auto result = scope_.check("settings.json", data_, broken);
    EXPECT_FALSE(result.allowed);
    EXPECT_EQ(result.error, *broken.conversion_error());
  }
}

// Taken as a glob, "odd [dir]*" would match "odd d*", because "[dir]" takes the "d" and "*" takes
// the star. The refusal shows that the data directory is matched literally.
TEST(FileSystemScopeDirectory, GlobCharactersInTheDataDirectoryAreLiteral) {
  TemporaryDirectory tmp;
  const std::string data = tmp.make_folder("odd [dir]*");
  tmp.make_folder("odd d*");
  FileSystemScope scope(data);
  const auto granted = scope.convert(kGrantedValues, {});
  EXPECT_TRUE(scope.check("settings.json", data, granted).allowed);
  EXPECT_FALSE(scope.check(tmp / "odd d*/settings.json", "", granted).allowed);
}

// Allowing the same file again is no change, and the recursive folder adds two patterns but counts
// once, so three calls notify. The list appears sorted, since b.cogs was allowed last yet comes
// before the folder.
TEST_F(FileSystemScopeTest, ListenersHearEachRealChangeOnce) {
  int changes = 0;
  const auto id = scope_.add_change_listener([&] { ++changes; });
  scope_.allow_file(tmp_ / "a.cogs");
  scope_.allow_file(tmp_ / "a.cogs");
  scope_.allow_folder(tmp_ / "folder", FolderDepth::recursive);
  scope_.forbid_file(data_ + "/.persisted-scope");
  EXPECT_EQ(changes, 3);
  scope_.remove_change_listener(id);
  scope_.allow_file(tmp_ / "b.cogs");
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(scope_.runtime_patterns().allowed,
            (std::vector<std::string>{tmp_ / "a.cogs", tmp_ / "b.cogs", tmp_ / "folder",
                                      tmp_ / "folder/**"}));
}

// Names are built from t*100+i, so thread 1 writes f100 to f149 and no two threads share a name.
// All 200 admissions are distinct, and each both stays in the scope and notifies once.
TEST_F(FileSystemScopeTest, AdmissionsFromManyThreadsAreAllKept) {
  std::atomic<int> notified{0};
  scope_.add_change_listener([&] {
    scope_.runtime_patterns();  // listeners may read the scope they were called from
    ++notified;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) scope_.allow_file(tmp_ / ("f" + std::to_string(t * 100 + i)));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(scope_.runtime_patterns().allowed.size(), 200u);
  EXPECT_EQ(notified.load(), 200);
}

}  // namespace
}  // namespace shell::scope::fs
