// Starts the program with one start-up failure put in, named by the first
// argument, so that tests can watch how the process ends.
#include <cstring>
#include <stdexcept>

#include "src/lib/app_context.h"
#include "src/lib/run.h"

int main(int argc, char** argv) {
  const std::string failure = argc > 1 ? argv[1] : "";
  lib::StartupOptions options;
  if (failure == "context") {
    options.create_context = []() -> shell::AppContext {
      throw std::runtime_error("the version is not a semantic version: x");
    };
  } else if (failure == "thread") {
    options.context_stack_size = std::size_t{1} << 60;  // no system gives a stack this large
  } else if (failure == "setup") {
    options.setup_hook = [](shell::Application&) -> std::optional<std::string> {
      return "no tray on this desktop";
    };
  } else if (failure == "quit") {
    options.setup_hook = [](shell::Application& app) -> std::optional<std::string> {
      app.exit(0);
      return std::nullopt;
    };
  }
  lib::run_with(std::move(options));
}
