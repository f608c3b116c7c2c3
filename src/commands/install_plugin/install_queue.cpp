/*
 * Runs install_plugin calls and file commands one at a time, in the order they arrive. Each call
 * joins waiting_, and run_waiting answers file commands at once but stops at an install, whose
 * answer waits in running_ until the worker's result is posted back to the main thread.
 * finish_install then empties running_ and goes on with the queue. Each write-back goes through
 * WriteBackGate, so end() can refuse new writes and wait, within a bound, for one already under
 * way.
 */
#include "src/commands/install_plugin/install_queue.h"

#include <system_error>
#include <thread>

#include "shell/core/main_thread.h"
#include "src/commands/file_commands.h"

namespace commands::plugin {

CommandResult WriteBackGate::pass(const std::function<CommandResult()>& write) {
  {
    std::lock_guard lock(mutex_);
    // The check and the flag share one lock, so either close() sees writing_ and waits, or this
    // call sees closed_ and refuses.
    if (closed_) return shell::Unexpected{"The program is ending: the show file was not written"};
    writing_ = true;
  }
  CommandResult result = write();
  {
    std::lock_guard lock(mutex_);
    writing_ = false;
  }
  // close() waits with a predicate, so a notify sent before it begins waiting is not lost: it
  // finds writing_ false at once.
  finished_.notify_all();
  return result;
}

bool WriteBackGate::close(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  closed_ = true;
  // False when the bound runs out with a write still under way.
  return finished_.wait_for(lock, bound, [this] { return !writing_; });
}

std::shared_ptr<InstallQueue> InstallQueue::create(PluginSource source, ScopeCheck admits) {
  return create(
      [source = std::move(source), admits](const InstallSettings& settings,
                                           const WriteBack& write_back) {
        return install_plugin(settings, source, write_back, admits);
      },
      admits);
}

std::shared_ptr<InstallQueue> InstallQueue::create(Installer installer, ScopeCheck admits) {
  return std::shared_ptr<InstallQueue>(new InstallQueue(std::move(installer), std::move(admits)));
}

void InstallQueue::add_install(SettingsSource settings, Answer answer) {
  waiting_.push_back({std::move(settings), std::move(answer)});
  run_waiting();
}

void InstallQueue::add_file_command(FileCommand command, Answer answer) {
  waiting_.push_back({std::move(command), std::move(answer)});
  run_waiting();
}

bool InstallQueue::end(std::chrono::milliseconds bound) {
  return write_backs_.close(bound);
}

void InstallQueue::run_waiting() {
  // An install under way stops the loop until finish_install calls this again, so file commands
  // queued behind it keep their turn.
  while (!running_ && !waiting_.empty()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    if (auto* command = std::get_if<FileCommand>(&next.work)) {
      next.answer((*command)());
    } else {
      start_install(std::get<SettingsSource>(next.work), next.answer);
    }
  }
}

void InstallQueue::start_install(SettingsSource& source, Answer& answer) {
  // Read now, not when the call came: an earlier install may have waited long.
  auto settings = check_settings(source());
  // Bad settings are answered without filling running_, so the loop goes straight on to the next
  // call.
  if (!settings) {
    answer(shell::Unexpected{settings.error()});
    return;
  }
  running_ = std::move(answer);
  try {
    // Detached: the thread keeps the queue alive, and the end of the program
    // does not wait for the network, only for a write-back under way (end()).
    std::thread([self = shared_from_this(), settings = std::move(settings).value()] {
      const WriteBack write_back = [&self](const std::string& path, const std::string& text) {
        return self->write_backs_.pass([&] { return write_whole_file(path, text, self->admits_); });
      };
      // The result is posted to the main thread, so running_ and waiting_ are touched only there.
      CommandResult result = self->installer_(settings, write_back);
      shell::run_on_main_thread([self, result = std::move(result)]() mutable {
        self->finish_install(std::move(result));
      });
    }).detach();
  } catch (const std::system_error& e) {
    // No thread started, so the answer is taken back and given the error, and run_waiting's loop
    // goes on.
    Answer failed = std::move(*running_);
    running_.reset();
    failed(shell::Unexpected{std::string("Failed to start the plugin installation: ") + e.what()});
  }
}

void InstallQueue::finish_install(CommandResult result) {
  Answer answer = std::move(*running_);
  running_.reset();
  answer(std::move(result));
  run_waiting();
}

}  // namespace commands::plugin
