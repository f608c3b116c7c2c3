// Runs one function on a named thread with a given stack and waits for it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace shell {

template <typename T>
struct ThreadOutcome {
  enum class Status { finished, spawn_failed, ended_abnormally };
  Status status = Status::ended_abnormally;
  std::optional<T> value;
  std::string error;  // the system's text when the thread could not be created
};

namespace detail {
// Spawns the thread and joins it; false with `error` set when it could not start.
bool spawn_and_join(const std::string& name, std::size_t stack_size, std::function<void()> body,
                    std::string& error);
void report_failure(const std::string& thread_name, const char* what);
}  // namespace detail

// `body` ends abnormally when it throws; the exception's text is reported on
// standard error by the thread itself, and the caller gets `ended_abnormally`.
template <typename T>
ThreadOutcome<T> run_on_named_thread(const std::string& name, std::size_t stack_size,
                                     std::function<T()> body) {
  ThreadOutcome<T> outcome;
  std::string error;
  const bool started = detail::spawn_and_join(
      name, stack_size,
      [&] {
        try {
          outcome.value.emplace(body());
          outcome.status = ThreadOutcome<T>::Status::finished;
        } catch (const std::exception& e) {
          detail::report_failure(name, e.what());
        } catch (...) {
          detail::report_failure(name, "unknown error");
        }
      },
      error);
  if (!started) {
    outcome.status = ThreadOutcome<T>::Status::spawn_failed;
    outcome.error = std::move(error);
  }
  return outcome;
}

}  // namespace shell
