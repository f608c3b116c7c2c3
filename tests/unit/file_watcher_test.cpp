// Watching real files: what each change of a watched path reports, in order,
// and that a watch follows its file through replacement and ends when told.
#include "shell/services/fs/watch/file_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>

#include "src/commands/file_commands.h"
#include "tests/support/temporary_directory.h"

namespace shell::fs {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The events one watch delivered, as "<type> <path>" lines, for example
// "modify data/content /tmp/x/show.cogs".
class EventLog {
 public:
  std::function<bool(WatchEvent)> sink() {
    return [this](WatchEvent event) {
      std::lock_guard guard(mutex_);
      lines_.push_back(describe(event));
      changed_.notify_all();
      return accept_;
    };
  }
  // Waits until a delivered line equals `line`; gives every line so far.
  std::vector<std::string> wait_for(const std::string& line) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return std::ranges::count(lines_, line) > 0; });
    return lines_;
  }
  std::vector<std::string> lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }
  void refuse_further_events() { accept_ = false; }

  static std::string describe(const WatchEvent& event) {
    std::string type;
    if (event["type"].is_string()) {
      type = event["type"];
    } else {
      const auto& [key, detail] = *event["type"].items().begin();
      type = key + " " + detail["kind"].get<std::string>();
      if (detail.contains("mode")) type += "/" + detail["mode"].get<std::string>();
    }
    std::string line = type;
    for (const auto& path : event["paths"]) line += " " + path.get<std::string>();
    return line;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool accept_ = true;
};

class FileWatching : public ::testing::Test {
 protected:
  void SetUp() override { watch({barriers_.path()}, barrier_log_); }

  FileWatcher::WatchId watch(std::vector<std::string> paths, EventLog& log, bool recursive = false,
                             std::optional<std::chrono::milliseconds> delay = std::nullopt) {
    WatchSpec spec;
    spec.paths = std::move(paths);
    spec.recursive = recursive;
    spec.delay = delay;
    // As the file-system scope does: names with a leading dot are not admitted.
    spec.admits = [](const std::string& path) {
      return std::filesystem::path(path).filename().string().front() != '.';
    };
    spec.deliver = log.sink();
    auto id = watcher_.watch(std::move(spec));
    EXPECT_TRUE(id) << id.error();
    return id ? *id : 0;
  }

  // Makes a file in a folder of its own watch and waits for its event: the
  // kernel reports in order, so every change made before has been handed on.
  void settle() {
    const std::string marker = barriers_ / ("marker-" + std::to_string(++markers_));
    std::ofstream(marker) << "x";
    const auto lines = barrier_log_.wait_for("create file " + marker);
    ASSERT_EQ(std::ranges::count(lines, "create file " + marker), 1) << "the marker went unseen";
  }

  // As editors that save in place do: the same file, overwritten, then cut to length.
  static void write_in_place(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    if (!content.empty()) {
      EXPECT_EQ(::pwrite(fd, content.data(), content.size(), 0),
                static_cast<ssize_t>(content.size()));
    }
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(content.size())), 0);
    ::close(fd);
  }

  // The logs outlive the watcher, which hands on events until it ends.
  EventLog& new_log() { return logs_.emplace_back(); }

  quenby::testing::TemporaryDirectory dir_;
  quenby::testing::TemporaryDirectory barriers_;
  std::deque<EventLog> logs_;
  EventLog& barrier_log_ = new_log();
  int markers_ = 0;
  FileWatcher watcher_;
};

// Consecutive equal lines once: a truncation and a write may be one event or two.
std::vector<std::string> collapsed(std::vector<std::string> lines) {
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

std::vector<std::string> without_accesses(std::vector<std::string> lines) {
  std::erase_if(lines, [](const std::string& line) { return line.starts_with("access "); });
  return lines;
}

TEST_F(FileWatching, EveryWriteInPlaceIsReportedAsItsOwnModification) {
  const auto show = dir_.write("show.cogs", "{\"cues\": []}");
  EventLog& log = new_log();
  watch({show}, log);
  write_in_place(show, "{\"cues\": [1]}");
  write_in_place(show, "{\"cues\": [1, 2]}");  // at once, before anything was read
  write_in_place(show, "");
  settle();
  const std::vector<std::string> one_write = {
      "access open/any " + show, "modify data/content " + show, "access close/write " + show};
  std::vector<std::string> three_writes;
  // Truncating to nothing is the last write's only change of content, and still one.
  for (int i = 0; i < 3; ++i)
    three_writes.insert(three_writes.end(), one_write.begin(), one_write.end());
  EXPECT_EQ(collapsed(log.lines()), three_writes);
}

TEST_F(FileWatching, AFileReplacedByRenameStaysWatched) {
  const auto show = dir_.write("show.cogs", "old");
  EventLog& log = new_log();
  watch({show}, log);
  // As editors save: a new file beside it, renamed over it.
  const auto saved = dir_.write(".show.cogs.swp", "new");
  ASSERT_EQ(std::rename(saved.c_str(), show.c_str()), 0);
  settle();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"modify rename/to " + show});

  write_in_place(show, "newer");
  settle();
  const auto lines = collapsed(log.lines());
  EXPECT_EQ(std::ranges::count(lines, "modify data/content " + show), 1)
      << ::testing::PrintToString(lines);
}

TEST_F(FileWatching, AWatchedFileThatIsRemovedAndMadeAgainIsWatchedAgain) {
  const auto show = dir_.write("show.cogs", "old");
  EventLog& log = new_log();
  watch({show}, log);
  ASSERT_EQ(std::remove(show.c_str()), 0);
  dir_.write("show.cogs", "");
  write_in_place(show, "again");
  settle();
  EXPECT_EQ(without_accesses(collapsed(log.lines())),
            (std::vector<std::string>{"remove file " + show, "create file " + show,
                                      "modify data/content " + show}));
}

TEST_F(FileWatching, EachKindOfChangeInAWatchedFolderCarriesItsKind) {
  const auto show = dir_.write("show.cogs", "x");
  const auto old_backups = dir_.make_folder("old-backups");
  EventLog& log = new_log();
  watch({dir_.path()}, log);
  struct Case {
    const char* change;
    std::function<void()> make;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"read",
       [&] { ASSERT_TRUE(commands::read_file(show)); },
       {"access open/any " + show, "access close/read " + show}},
      {"new file",
       [&] { ::close(::open((dir_ / "new.cogs").c_str(), O_CREAT | O_WRONLY, 0644)); },
       {"create file " + dir_ / "new.cogs", "access open/any " + dir_ / "new.cogs",
        "access close/write " + dir_ / "new.cogs"}},
      {"new folder", [&] { dir_.make_folder("backups"); }, {"create folder " + dir_ / "backups"}},
      {"permissions", [&] { ::chmod(show.c_str(), 0600); }, {"modify metadata/any " + show}},
      {"rename",
       [&] { std::filesystem::rename(dir_ / "new.cogs", dir_ / "renamed.cogs"); },
       {"modify rename/from " + dir_ / "new.cogs", "modify rename/to " + dir_ / "renamed.cogs"}},
      {"file removed",
       [&] { std::filesystem::remove(dir_ / "renamed.cogs"); },
       {"remove file " + dir_ / "renamed.cogs"}},
      {"folder removed",
       [&] { std::filesystem::remove(old_backups); },
       {"remove folder " + old_backups}},
      {"hidden file", [&] { dir_.write(".persisted-scope", "{}"); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    const auto before = log.lines().size();
    c.make();
    settle();
    const auto lines = log.lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + before, lines.end()), c.lines);
  }
}

TEST_F(FileWatching, ARecursiveWatchFollowsNewFoldersAndOnlyItSeesBelowTheTop) {
  const auto shows = dir_.make_folder("shows");
  EventLog& recursive = new_log();
  EventLog& flat = new_log();
  watch({shows}, recursive, /*recursive=*/true);
  watch({shows}, flat);
  std::filesystem::create_directories(shows + "/act-1/scene-2");
  dir_.write("shows/act-1/scene-2/cue.cogs", "x");
  dir_.write("shows/.cache/skipped.cogs", "x");
  settle();
  // Listing a new folder to watch what is in it opens it: those accesses are left out here.
  const auto lines = without_accesses(recursive.lines());
  EXPECT_EQ(lines.front(), "create folder " + shows + "/act-1");
  // What came before the new folder's watch was in place is reported from its
  // listing, and may come twice when it came at the same time.
  EXPECT_GE(std::ranges::count(lines, "create file " + shows + "/act-1/scene-2/cue.cogs"), 1)
      << ::testing::PrintToString(lines);
  for (const auto& line : lines) EXPECT_EQ(line.find(".cache"), std::string::npos) << line;
  // Without recursion only the top folder's own entries are seen.
  EXPECT_EQ(without_accesses(flat.lines()),
            std::vector<std::string>{"create folder " + shows + "/act-1"});
}

TEST_F(FileWatching, UnwatchEndsTheEventsOfThatWatchAlone) {
  const auto show = dir_.write("show.cogs", "x");
  EventLog& ended = new_log();
  EventLog& kept = new_log();
  const auto id = watch({show}, ended);
  watch({show}, kept);
  EXPECT_TRUE(watcher_.unwatch(id));
  EXPECT_FALSE(watcher_.unwatch(id));
  write_in_place(show, "y");
  settle();
  EXPECT_EQ(ended.lines(), std::vector<std::string>{});
  EXPECT_EQ(std::ranges::count(collapsed(kept.lines()), "modify data/content " + show), 1);
}

TEST_F(FileWatching, AWatchWhoseReaderIsGoneEnds) {
  const auto show = dir_.write("show.cogs", "x");
  EventLog& log = new_log();
  log.refuse_further_events();
  watch({show}, log);
  ASSERT_EQ(watcher_.active_watches(), 2u);
  write_in_place(show, "y");
  settle();
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(watcher_.active_watches(), 1u);  // the barrier's
}

TEST_F(FileWatching, WithADelayEachPathIsReportedOnceWithItsLatestChange) {
  const auto show = dir_.write("show.cogs", "x");
  const auto other = dir_.write("other.cogs", "x");
  EventLog& log = new_log();
  watch({show, other}, log, false, 500ms);
  for (int i = 0; i < 5; ++i) write_in_place(show, std::to_string(i));
  write_in_place(other, "y");
  EXPECT_EQ(
      log.wait_for("access close/write " + other),
      (std::vector<std::string>{"access close/write " + show, "access close/write " + other}));
}

TEST_F(FileWatching, APathThatCannotBeWatchedWatchesNothing) {
  const auto show = dir_.write("show.cogs", "x");
  EventLog& log = new_log();
  WatchSpec spec;
  spec.paths = {show, dir_ / "missing.cogs"};
  spec.admits = [](const std::string&) { return true; };
  spec.deliver = log.sink();
  const auto id = watcher_.watch(std::move(spec));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "failed to watch " + dir_ / "missing.cogs" + ": No such file or directory");
  EXPECT_EQ(watcher_.active_watches(), 1u);
  write_in_place(show, "y");
  settle();
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace shell::fs
