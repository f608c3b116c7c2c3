// The measuring script that both measured programs place into their page, and
// the command line that configures it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bench {

inline constexpr const char* kBareHandlerName = "bareBench";

struct PageMeasurement {
  // "startup": one read_file; "bridge": timed read_file calls; "sync": syncs
  // with the show server and their parts; "download": large bodies through
  // the fetch service (the last two in the product only)
  std::string mode;
  std::string show_file;
  std::string small_file;
  std::string report_path;  // written through write_file when the page is done
  int warmup_calls = 5;
  int calls = 50;
  int small_calls = 500;
  // For "sync": the syncs made after the back-to-back ones, each once no toast is left.
  int lone_syncs = 5;
  // For "download": the show server's paths, each with a body of this size.
  std::vector<std::string> downloads = {"/download/text", "/download/binary"};
  int download_size = 10 * 1024 * 1024;
};

// MODE SHOW_FILE SMALL_FILE REPORT_PATH, or nothing when they do not fit.
// For "sync", SMALL_FILE is where write_file is timed alone.
std::optional<PageMeasurement> parse_command_line(int argc, char** argv);
void print_usage(const char* program);

// The script, with the measurement passed in as one JSON value.
std::string page_script(const PageMeasurement& measurement);

}  // namespace bench
