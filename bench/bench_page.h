// The measuring script that both measured programs place into their page, and
// the command line that configures it.
#pragma once

#include <optional>
#include <string>

namespace bench {

inline constexpr const char* kBareHandlerName = "bareBench";

struct PageMeasurement {
  std::string mode;  // "startup": one read_file; "bridge": timed read_file calls
  std::string show_file;
  std::string small_file;
  std::string report_path;  // written through write_file when the page is done
  int warmup_calls = 5;
  int calls = 50;
  int small_calls = 500;
};

// MODE SHOW_FILE SMALL_FILE REPORT_PATH, or nothing when they do not fit.
std::optional<PageMeasurement> parse_command_line(int argc, char** argv);
void print_usage(const char* program);

// The script, with the measurement passed in as one JSON value.
std::string page_script(const PageMeasurement& measurement);

}  // namespace bench
