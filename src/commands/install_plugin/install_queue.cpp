#include "commands/install_plugin/install_queue.h"

#include <system_error>
#include <thread>

#include "shell/core/main_thread.h"

namespace commands::plugin {

std::shared_ptr<InstallQueue> InstallQueue::create(PluginSource source) {
  return std::shared_ptr<InstallQueue>(new InstallQueue(std::move(source)));
}

void InstallQueue::add(SettingsSource settings, Answer answer) {
  waiting_.push_back({std::move(settings), std::move(answer)});
  start_next();
}

void InstallQueue::start_next() {
  while (!running_ && !waiting_.empty()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    // Read now, not when the call came: an earlier install may have waited long.
    auto settings = check_settings(next.settings());
    if (!settings) {
      next.answer(Failure{settings.error()});
      continue;
    }
    running_ = std::move(next.answer);
    try {
      // Detached: the thread keeps the queue alive, and a quit while it runs
      // ends the process without waiting for the network.
      std::thread([self = shared_from_this(), settings = std::move(settings).value()] {
        CommandResult result = install_plugin(settings, self->source_);
        shell::run_on_main_thread(
            [self, result = std::move(result)]() mutable { self->finish(std::move(result)); });
      }).detach();
    } catch (const std::system_error& e) {
      Answer answer = std::move(*running_);
      running_.reset();
      answer(Failure{std::string("Failed to start the plugin installation: ") + e.what()});
    }
  }
}

void InstallQueue::finish(CommandResult result) {
  Answer answer = std::move(*running_);
  running_.reset();
  answer(std::move(result));
  start_next();
}

}  // namespace commands::plugin
