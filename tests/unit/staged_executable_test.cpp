// Putting a new executable in place of the old one: in one step, and with the
// old file untouched whenever a step fails.
#include "shell/services/updater/staged_executable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/file_contents.h"
#include "tests/support/temporary_directory.h"

namespace shell::update {
namespace {

namespace fs = std::filesystem;

// The target's bytes before every test; `expect_old_program_in_place` compares against it, and the
// first test compares its first 10 bytes with what an old descriptor reads.
const std::string kOld = "#!/bin/sh\necho old build\n";

using quenby::testing::bytes_of;
using quenby::testing::file_contents;
// Lists the names directly inside one folder, without recursion and in directory-iteration order;
// the tests compare it with a one-name vector, so any staging file left beside the target appears
// as an extra name and fails the comparison.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class StagedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = folder_.write("app/quenby", kOld);
    // The mode is set explicitly so the first test can check that the installed file ends with the
    // same 0755 the old program had.
    fs::permissions(target_, fs::perms(0755));
  }
  // Every failure path ends with this check: the target keeps its old bytes, and app/ holds the
  // target alone, so a staging file left beside it fails the second expectation.
  void expect_old_program_in_place() const {
    EXPECT_EQ(file_contents(target_), kOld);
    EXPECT_EQ(names_in(folder_ / "app"), std::vector<std::string>{"quenby"});
  }

  quenby::testing::TemporaryDirectory folder_;
  std::string target_;
};

TEST_F(StagedInstall, TheNewFileTakesTheOldOnesPlaceInOneStep) {
  const std::string next = "#!/bin/sh\necho next build\n";
  // A running program holds its file open; it keeps reading the old one.
  const int running = open(target_.c_str(), O_RDONLY);
  ASSERT_GE(running, 0);
  {
    // The staged object's scope ends before the checks below, so those checks also cover whatever
    // its destruction does after a successful install.
    auto staged = StagedExecutable::beside(target_);
    ASSERT_TRUE(staged) << staged.error();
    // Two appends, the first 10 bytes and then the rest, must add up to the whole program;
    // std::nullopt is the no-error result.
    ASSERT_EQ(staged.value().append(bytes_of(next.substr(0, 10))), std::nullopt);
    ASSERT_EQ(staged.value().append(bytes_of(next.substr(10))), std::nullopt);
    EXPECT_EQ(file_contents(target_), kOld);  // nothing changes before the install
    // contents() reads back everything staged so far, before the install, and must equal both
    // pieces joined.
    auto contents = staged.value().contents();
    ASSERT_TRUE(contents);
    EXPECT_EQ(std::string(contents.value().bytes().begin(), contents.value().bytes().end()), next);
    ASSERT_EQ(staged.value().install(), std::nullopt);
  }
  EXPECT_EQ(file_contents(target_), next);
  EXPECT_EQ(fs::status(target_).permissions(), fs::perms(0755));
  // A single name means the staging file did not remain beside the target once it was installed.
  EXPECT_EQ(names_in(folder_ / "app"), std::vector<std::string>{"quenby"});

  char old_start[10] = {};
  // pread reads at offset 0 regardless of the descriptor's position; exactly 10 bytes must come
  // back through the descriptor opened before the install.
  ASSERT_EQ(pread(running, old_start, sizeof old_start, 0), 10);
  EXPECT_EQ(std::string(old_start, 10), kOld.substr(0, 10));
  close(running);
}

// The staged object is dropped without `install`: the old bytes stay and no staging file is left
// in app/.
TEST_F(StagedInstall, AnUpdateThatIsNotInstalledLeavesNothingBehind) {
  {
    auto staged = StagedExecutable::beside(target_);
    ASSERT_TRUE(staged);
    ASSERT_EQ(staged.value().append(bytes_of("half a program")), std::nullopt);
  }
  expect_old_program_in_place();
}

// Nothing was appended, so contents() reports an error rather than an empty program.
TEST_F(StagedInstall, AnEmptyPackageIsNoProgram) {
  auto staged = StagedExecutable::beside(target_);
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged.value().contents().error(), "the update package is empty");
}

TEST_F(StagedInstall, AWriteThatFailsLeavesTheOldProgram) {
  // A limit on the file size fails the write as a full disk would.
  rlimit before{};
  // The current limit is saved so it and the signal disposition can be restored right after the
  // block, before any assertion can return early.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignored, the
  // write fails instead and `append` has to report it.
  auto* previous = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  // 4096 bytes is below the 10000 appended below, so the write must fail partway.
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::optional<std::string> error;
  {
    auto staged = StagedExecutable::beside(target_);
    // If `beside` itself fails, `error` stays empty and the ASSERT_TRUE below fails.
    if (staged) error = staged.value().append(bytes_of(std::string(10000, 'x')));
  }
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previous);

  ASSERT_TRUE(error);
  EXPECT_NE(error->find("could not write the update beside " + target_), std::string::npos)
      << *error;
  // Even after a partly written staging file, app/ holds only the untouched original.
  expect_old_program_in_place();
}

// Runs `body` as an unprivileged user when this test runs as root, for whom
// file modes do not count; gives its exit status.
int run_unprivileged(const std::function<int()>& body) {
  // A non-root user is already bound by file modes, so `body` runs in this process.
  if (geteuid() != 0) return body();
  const pid_t child = fork();
  if (child == 0) {
    // The group is dropped before the user, since once the user is no longer root the group cannot
    // be changed; exit code 99 tells that the switch failed.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    // _exit ends the forked copy without running exit handlers or the test framework's teardown in
    // it.
    _exit(body());
  }
  // Polls at most 200 times, 50 ms apart, so about ten seconds, without blocking on a child that
  // hangs.
  for (int waited = 0; waited < 200; ++waited) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // On timeout the child is killed and reaped so no zombie remains; 97 tells the timeout.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return 97;
}

TEST_F(StagedInstall, AFolderWithoutWritePermissionRefusesTheUpdate) {
  // The top folder must be enterable by the unprivileged user; app/ at 0555 can be read but not
  // written, so making the staging file beside the target has to fail.
  fs::permissions(folder_.path(), fs::perms(0755));
  fs::permissions(folder_ / "app", fs::perms(0555));
  const int status = run_unprivileged([&] {
    auto staged = StagedExecutable::beside(target_);
    if (staged) return 1;
    // 0 for the expected refusal, 1 if staging wrongly succeeded, 2 for any other error, since
    // only the exit code leaves the child.
    return staged.error().starts_with("cannot write the update beside " + target_) ? 0 : 2;
  });
  fs::permissions(folder_ / "app", fs::perms(0755));
  EXPECT_EQ(status, 0);
  expect_old_program_in_place();
}

TEST_F(StagedInstall, AnUnknownExecutableIsRefused) {
  EXPECT_EQ(StagedExecutable::beside("").error(), "the program's executable file is not known");
  // A target whose folder does not exist is refused too; only the failure is checked, not the
  // message.
  EXPECT_FALSE(StagedExecutable::beside(folder_ / "gone/quenby"));
}

}  // namespace
}  // namespace shell::update
