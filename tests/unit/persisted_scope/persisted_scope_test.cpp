/*
 * Checks that admissions made to the run-time file-system scope survive a restart through the
 * persisted-scope service, which keeps them as a JSON document named .persisted-scope in the data
 * directory. Each ProgramRun builds a FileSystemScope and a PersistedScope over the same directory
 * and calls start, so ending one run in a block and building the next after it models a restart.
 * The tests read the stored file back directly and parse it with nlohmann::json. They compare stat
 * inode numbers and directory listings to tell a rewrite from an untouched file and to spot files
 * left beside it.
 */
#include "shell/services/persisted_scope/persisted_scope.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temporary_directory.h"

namespace shell::services {
namespace {

using quenby::testing::TemporaryDirectory;
using scope::fs::FileSystemScope;
using scope::fs::FolderDepth;

// Reads the whole file as raw bytes; a missing path gives an empty string, which makes the default
// JSON parse throw and so fails the test.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// One run of the program: a fresh run-time scope and its persisted-scope service.
struct ProgramRun {
  // The scope is declared before the service, so it is built first and destroyed last, and the
  // service is built over it; start runs here, so every run has already restored and written the
  // stored file before a test looks.
  explicit ProgramRun(const std::string& data_directory)
      : scope(data_directory), service(scope, data_directory) {
    service.start();
  }

  // True when the scope allows the path under a rule of $APPLOCALDATA and everything below it; the
  // tests show that admitted files pass as well, and that the stored file fails even though it
  // sits inside that folder.
  bool admits(const std::string& path) const {
    return scope.check(path, "", scope.convert({"$APPLOCALDATA", "$APPLOCALDATA/**"}, {})).allowed;
  }

  FileSystemScope scope;
  PersistedScope service;
};

class PersistedScopeTest : public ::testing::Test {
 protected:
  // The data directory lies two levels below the temporary folder, so tests can leave it missing
  // or block it with a plain file named share.
  std::string data() const { return tmp_ / "share/app"; }
  std::string stored() const { return data() + "/.persisted-scope"; }

  TemporaryDirectory tmp_;
};

TEST_F(PersistedScopeTest, APickedFileStaysAdmittedAcrossARestart) {
  const std::string show = tmp_.write("shows/main show.cogs");
  const std::string dropped = tmp_.make_folder("dropped [all]");
  const std::string direct = tmp_.make_folder("direct");
  {
    ProgramRun first(data());
    EXPECT_FALSE(first.admits(show));
    ASSERT_EQ(first.scope.admit_file(show), std::nullopt);
    ASSERT_EQ(first.scope.admit_dropped(dropped), std::nullopt);
    // direct_entries admits only the folder's own entries, so after the restart direct/a.cogs
    // passes and direct/sub/a.cogs does not, while the dropped folder admits any depth.
    ASSERT_EQ(first.scope.admit_folder(direct, FolderDepth::direct_entries), std::nullopt);
  }
  ProgramRun second(data());
  EXPECT_TRUE(second.admits(show));
  EXPECT_TRUE(second.admits(dropped + "/a/b.cogs"));
  EXPECT_TRUE(second.admits(direct + "/a.cogs"));
  EXPECT_FALSE(second.admits(direct + "/sub/a.cogs"));
  EXPECT_FALSE(second.admits(tmp_ / "shows/other.cogs"));
  // The stored file stays out of reach after the restore as well.
  EXPECT_FALSE(second.admits(stored()));
}

TEST_F(PersistedScopeTest, TheFileItselfIsForbiddenAndWrittenAtStart) {
  ProgramRun run(data());
  EXPECT_FALSE(run.admits(stored()));
  EXPECT_TRUE(run.admits(data() + "/settings.json"));
  // A fresh start writes version 1, an empty allowed list, and a forbidden list holding only the
  // stored file's own path.
  const auto document = nlohmann::json::parse(read_text(stored()));
  EXPECT_EQ(document,
            (nlohmann::json{
                {"version", 1}, {"allowed", nlohmann::json::array()}, {"forbidden", {stored()}}}));
}

TEST_F(PersistedScopeTest, AStartThatChangesNothingLeavesTheFileAsItWas) {
  const std::string show = tmp_.write("show.cogs");
  {
    ProgramRun first(data());
    ASSERT_EQ(first.scope.admit_file(show), std::nullopt);
  }
  struct stat before {};
  ASSERT_EQ(stat(stored().c_str(), &before), 0);
  // Restoring the single admission it just wrote changes nothing, so this start must leave the
  // file in place.
  ProgramRun second(data());
  EXPECT_TRUE(second.admits(show));
  struct stat after {};
  ASSERT_EQ(stat(stored().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // a rewrite renames a new file into place
}

TEST_F(PersistedScopeTest, EveryChangeRewritesTheWholeFileWithoutLeftovers) {
  ProgramRun run(data());
  const std::string a = tmp_.write("a.cogs");
  const std::string b = tmp_.write("b.cogs");
  // The results go unchecked; the read right after shows that each change is written at once and
  // in admission order.
  run.scope.admit_file(a);
  run.scope.admit_file(b);
  const auto document = nlohmann::json::parse(read_text(stored()));
  EXPECT_EQ(document["allowed"], (nlohmann::json{a, b}));
  std::vector<std::string> names;
  // Listing the whole folder catches any temporary file that a rewrite might leave beside the
  // stored one.
  for (const auto& entry : std::filesystem::directory_iterator(data())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{".persisted-scope"});
}

TEST_F(PersistedScopeTest, NamesWithGlobCharactersAndOddBytesComeBackUnchanged) {
  // These names carry glob characters, a percent sign, a byte that is not UTF-8 and a non-ASCII
  // letter, and each must come back as exactly that path.
  const std::vector<std::string> names{"ends with star*", "q?.cogs", "100% [live].cogs",
                                       "bad \xff byte.cogs", "Émile.cogs"};
  std::vector<std::string> paths;
  {
    ProgramRun first(data());
    for (const auto& name : names) {
      paths.push_back(tmp_.write("shows/" + name));
      ASSERT_EQ(first.scope.admit_file(paths.back()), std::nullopt);
    }
    // This file exists when the second run restores; if "ends with star*" came back as a pattern,
    // this entry or a sibling such as "ends with starX" would pass.
    tmp_.write("shows/ends with star/inside.cogs");
  }
  ProgramRun second(data());
  for (const auto& path : paths) EXPECT_TRUE(second.admits(path)) << path;
  // Restored as the file it was, not as a folder "ends with star" with its entries.
  EXPECT_FALSE(second.admits(tmp_ / "shows/ends with star/inside.cogs"));
  EXPECT_FALSE(second.admits(tmp_ / "shows/ends with starX"));
}

TEST_F(PersistedScopeTest, ABadFileRestoresNothingAndIsRewritten) {
  const std::string show = tmp_.write("show.cogs");
  const std::string good_entry = nlohmann::json(show).dump();
  // Each content spoils one thing: empty, not JSON, an array, an empty object, an unknown version,
  // no forbidden list, a non-string entry, a relative path, a glob, a bad percent escape, cut-off
  // JSON, and nesting 200 deep; in each case the good entry beside the spoiled part must not be
  // restored either.
  const std::vector<std::string> contents{
      "",
      "not json",
      "[" + good_entry + "]",
      "{}",
      R"({"version":2,"allowed":[)" + good_entry + R"(],"forbidden":[]})",
      R"({"version":1,"allowed":[)" + good_entry + R"(]})",
      R"({"version":1,"allowed":[)" + good_entry + R"(,7],"forbidden":[]})",
      R"({"version":1,"allowed":[)" + good_entry + R"(,"relative/path"],"forbidden":[]})",
      R"({"version":1,"allowed":[)" + good_entry + R"(,"/a/*/b"],"forbidden":[]})",
      R"({"version":1,"allowed":[)" + good_entry + R"(,"/a/%Zb"],"forbidden":[]})",
      R"({"version":1,"allowed":[)" + good_entry + R"(],"forbidden":[)",
      R"({"version":1,"allowed":[)" + good_entry + R"(],"forbidden":[],"deep":)" +
          std::string(200, '[') + std::string(200, ']') + "}",
  };
  for (const auto& content : contents) {
    SCOPED_TRACE(content);
    // Written anew each round, so every case starts from its own bad content and not from the
    // rewrite of the case before.
    tmp_.write("share/app/.persisted-scope", content);
    ProgramRun run(data());
    EXPECT_FALSE(run.admits(show));
    // Parsed without exceptions, so a file that is still bad fails the is_object assertion instead
    // of throwing.
    const auto rewritten = nlohmann::json::parse(read_text(stored()), nullptr, false);
    ASSERT_TRUE(rewritten.is_object());
    EXPECT_EQ(rewritten["allowed"], nlohmann::json::array());
  }
}

TEST_F(PersistedScopeTest, AnUnreadableFileRestoresNothing) {
  tmp_.make_folder("share/app/.persisted-scope");  // a folder where the file should be
  const std::string show = tmp_.write("show.cogs");
  ProgramRun run(data());
  EXPECT_FALSE(run.admits(show));
  // Even with nothing readable on disk, admissions made during the run still take effect.
  run.scope.admit_file(show);
  EXPECT_TRUE(run.admits(show));
}

TEST_F(PersistedScopeTest, AMissingDataDirectoryIsCreated) {
  ASSERT_FALSE(std::filesystem::exists(data()));
  ProgramRun run(data());
  EXPECT_TRUE(std::filesystem::is_regular_file(stored()));
}

TEST_F(PersistedScopeTest, WriteFailuresLeaveTheAdmissionsOfThisRun) {
  // A plain file named share blocks the creation of the data directory, so every write fails.
  tmp_.write("share", "a file where the data home should be");
  const std::string show = tmp_.write("show.cogs");
  ProgramRun run(data());
  // write_file reports the failure as false, and the admission after it still holds for this run.
  EXPECT_FALSE(run.service.write_file());
  ASSERT_EQ(run.scope.admit_file(show), std::nullopt);
  EXPECT_TRUE(run.admits(show));
}

TEST_F(PersistedScopeTest, StoppingTheServiceStopsTheWrites) {
  FileSystemScope scope(data());
  auto service = std::make_unique<PersistedScope>(scope, data());
  service->start();
  // The service is destroyed while the scope lives on, so the later admission must not reach the
  // file, which keeps the empty list that start wrote.
  service.reset();
  scope.admit_file(tmp_.write("late.cogs"));
  const auto document = nlohmann::json::parse(read_text(stored()));
  EXPECT_EQ(document["allowed"], nlohmann::json::array());
}

}  // namespace
}  // namespace shell::services
