/*
 * Plugin installs and file commands are run in turn. While an install runs on another thread, file
 * commands and installs added meanwhile wait and are answered in the order they came; with nothing
 * under way, a file command is answered at once. Answers from work off the GUI thread arrive
 * through GLib's default main context, so the tests turn that loop with pump_until. HeldInstalls
 * keeps an install blocked until the test releases it. WriteBackGate is checked alone: closing it
 * waits for a write in progress up to a bound, and afterwards a write is refused without running.
 */
#include "src/commands/install_plugin/install_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "src/commands/file_commands.h"
#include "tests/support/temporary_directory.h"

namespace commands::plugin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Turns the GUI thread's loop until `done` holds, 10 s at most.
template <typename Done>
bool pump_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE keeps an idle iteration from blocking, so the deadline is still checked; the sleep
    // stops the loop from spinning.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class InstallQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    show_ = (dir_ / "show.cogs").string();
    std::ofstream(show_, std::ios::binary) << "the show before";
  }

  std::string show_bytes() const {
    std::ifstream in(show_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  SettingsSource settings() const {
    return [show = show_] { return LoadedSettings{nlohmann::json("127.0.0.1"), show}; };
  }
  // An answer that notes `name` and what came in `answers`.
  InstallQueue::Answer noted(const std::string& name) {
    // One vector records both order and content: the error on failure, the text of a string
    // result, and otherwise the name alone.
    return [this, name](CommandResult result) {
      if (!result) {
        answers_.push_back(name + " failed: " + result.error());
      } else if (result->is_string()) {
        answers_.push_back(name + ": " + result->get<std::string>());
      } else {
        answers_.push_back(name);
      }
    };
  }

  // Declared before dir_, which is built from it; members initialise in declaration order.
  quenby::testing::TemporaryDirectory temporary_;
  fs::path dir_{temporary_.path()};
  std::string show_;
  std::vector<std::string> answers_;
};

// Installs that wait, in the place of their download, until they are let go,
// and then write their answer back.
class HeldInstalls {
 public:
  Installer installer() {
    // Announcing the start before waiting lets wait_for_start return while the install is still
    // held.
    return [this](const InstallSettings& settings, const WriteBack& write_back) {
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      // Unlocking first keeps started() on the test thread from waiting on the write-back.
      lock.unlock();
      return write_back(settings.cogs, "the show from the plugin exchange");
    };
  }
  void wait_for_start() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return started_ > 0; });
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  bool released_ = false;
};

TEST_F(InstallQueueTest, FileCommandsMadeDuringAnInstallWaitForItAndKeepTheirOrder) {
  HeldInstalls held;
  auto queue = InstallQueue::create(held.installer());
  queue->add_install(settings(), noted("install"));
  // The install is under way before the file commands arrive, so they must queue behind it.
  held.wait_for_start();
  queue->add_file_command([this] { return read_file(show_); }, noted("read"));
  queue->add_file_command([this] { return write_whole_file(show_, "the synced show"); },
                          noted("write"));
  queue->add_file_command([this] { return read_file(show_); }, noted("read"));
  queue->add_install(settings(), noted("second install"));
  EXPECT_TRUE(answers_.empty());
  EXPECT_EQ(show_bytes(), "the show before");
  EXPECT_EQ(held.started(), 1);

  held.release();
  ASSERT_TRUE(pump_until([this] { return answers_.size() == 5; }));
  // The second install ran after the write, with the settings of its turn.
  EXPECT_EQ(answers_,
            (std::vector<std::string>{"install", "read: the show from the plugin exchange", "write",
                                      "read: the synced show", "second install"}));
  EXPECT_EQ(show_bytes(), "the show from the plugin exchange");

  // With no install under way, a file command is answered at once.
  queue->add_file_command([this] { return read_file(show_); }, noted("read"));
  EXPECT_EQ(answers_.back(), "read: the show from the plugin exchange");
}

// Without settings the install fails on the spot, so both answers arrive without turning the loop.
TEST_F(InstallQueueTest, AnInstallThatFailsOnItsSettingsLetsTheNextCommandsRun) {
  HeldInstalls unused;
  auto queue = InstallQueue::create(unused.installer());
  queue->add_install([] { return std::nullopt; }, noted("install"));
  queue->add_file_command([this] { return read_file(show_); }, noted("read"));
  EXPECT_EQ(answers_, (std::vector<std::string>{"install failed: Store not configured",
                                                "read: the show before"}));
}

// The install has started but has not reached its write-back, so end need not wait. The write-back
// that follows the release is refused, and the file keeps its old contents.
TEST_F(InstallQueueTest, TheEndStopsAWriteBackThatHasNotBegun) {
  HeldInstalls held;
  auto queue = InstallQueue::create(held.installer());
  queue->add_install(settings(), noted("install"));
  held.wait_for_start();
  EXPECT_TRUE(queue->end(10s));  // nothing under way: at once
  held.release();
  ASSERT_TRUE(pump_until([this] { return !answers_.empty(); }));
  EXPECT_EQ(answers_[0], "install failed: The program is ending: the show file was not written");
  EXPECT_EQ(show_bytes(), "the show before");
}

// A 300 ms write ends within the 10 s bound, so close waits for it and returns true. A 2 s write
// outlasts the 200 ms bound, so close returns false with the write unfinished.
TEST(WriteBackGate, TheEndWaitsForAWriteUnderWayWithinItsBound) {
  struct Case {
    std::chrono::milliseconds write_takes;
    std::chrono::milliseconds bound;
    bool at_rest;
  };
  const Case cases[] = {{300ms, 10s, true}, {2s, 200ms, false}};
  for (const auto& c : cases) {
    WriteBackGate gate;
    std::promise<void> writing;
    std::atomic<bool> written = false;
    std::thread writer([&] {
      gate.pass([&]() -> CommandResult {
        writing.set_value();
        std::this_thread::sleep_for(c.write_takes);
        written = true;
        return nlohmann::json(nullptr);
      });
    });
    // The promise ensures the write is in progress before close is called.
    writing.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(gate.close(c.bound), c.at_rest);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(written.load(), c.at_rest);
    // The wait ends near the shorter of the bound and the write, with 1 s allowed for scheduling.
    EXPECT_LT(waited, std::min(c.bound, c.write_takes) + 1s);
    writer.join();

    bool ran = false;
    // Once closed, the gate refuses without running the function.
    const CommandResult refused = gate.pass([&]() -> CommandResult {
      ran = true;
      return nlohmann::json(nullptr);
    });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(refused);
  }
}

}  // namespace
}  // namespace commands::plugin
