/*
 * Starts one pthread with a chosen stack size and name, runs a function on it and blocks until
 * that function returns; the header's template wraps this to catch exceptions and carry the result
 * back.
 */
#include "shell/core/startup_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace shell::detail {

void report_failure(const std::string& thread_name, const char* what) {
  std::fprintf(stderr, "thread '%s' ended abnormally: %s\n", thread_name.c_str(), what);
}

bool spawn_and_join(const std::string& name, std::size_t stack_size, std::function<void()> body,
                    std::string& error) {
  struct Start {
    std::string name;
    std::function<void()> body;
  };
  // The name and body are owned here, and they outlive the thread because the thread is joined
  // before the unique_ptr frees them.
  auto start = std::make_unique<Start>(Start{name, std::move(body)});

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // If the stack size is refused, pthread_create is skipped and that error code is reported the
  // same way as a failed create.
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
          auto* s = static_cast<Start*>(arg);
          // Linux keeps at most 15 characters of a thread name.
          pthread_setname_np(pthread_self(), s->name.substr(0, 15).c_str());
          s->body();
          return nullptr;
        },
        start.get());
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    error = std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")";
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace shell::detail
