/*
 * Builds the measuring script from the command line. parse_command_line accepts exactly four
 * arguments and a known mode, adjusting the call counts for "sync" and "download"; page_script
 * turns the whole measurement into one JSON value and writes it, together with the handler name,
 * into one of two embedded script sources chosen by the mode.
 */
#include "bench/bench_page.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace bench {
namespace {

constexpr const char kPageScriptSource[] =
#include "generated/bench_page.js.inc"
    ;

constexpr const char kShowServerScriptSource[] =
#include "generated/show_server_bench.js.inc"
    ;

// "sync" and "download" run the show-server script; "startup" and "bridge" run the page script.
bool uses_show_server(const std::string& mode) {
  return mode == "sync" || mode == "download";
}

// Only the first occurrence of the token is replaced; if the token is absent, the text is left as
// it is.
void replace_once(std::string& text, std::string_view token, std::string_view value) {
  if (const auto pos = text.find(token); pos != std::string::npos) {
    text.replace(pos, token.size(), value);
  }
}

}  // namespace

std::optional<PageMeasurement> parse_command_line(int argc, char** argv) {
  // The program name plus exactly the four arguments MODE SHOW_FILE SMALL_FILE REPORT_PATH.
  if (argc != 5) return std::nullopt;
  PageMeasurement m{argv[1], argv[2], argv[3], argv[4]};
  if (m.mode != "startup" && m.mode != "bridge" && !uses_show_server(m.mode)) return std::nullopt;
  // A sync takes a few round trips and a large download much longer than a read.
  if (m.mode == "sync") m.calls = 20;
  // A download run makes 2 warm-up calls and 10 timed ones, instead of the defaults of 5 and 50.
  if (m.mode == "download") {
    m.warmup_calls = 2;
    m.calls = 10;
  }
  return m;
}

void print_usage(const char* program) {
  std::fprintf(stderr, "usage: %s startup|bridge|sync|download SHOW_FILE SMALL_FILE REPORT_PATH\n",
               program);
}

std::string page_script(const PageMeasurement& m) {
  const nlohmann::json config = {
      {"mode", m.mode},
      {"showFile", m.show_file},
      {"smallFile", m.small_file},
      {"reportPath", m.report_path},
      {"warmupCalls", m.warmup_calls},
      {"calls", m.calls},
      {"smallCalls", m.small_calls},
      {"loneSyncs", m.lone_syncs},
      {"downloads", m.downloads},
      {"downloadSize", m.download_size},
  };
  // For example, "bridge" takes kPageScriptSource, while "download" takes kShowServerScriptSource.
  std::string script = uses_show_server(m.mode) ? kShowServerScriptSource : kPageScriptSource;
  replace_once(script, "__BENCH_CONFIG__", config.dump());
  replace_once(script, "__BARE_HANDLER__", kBareHandlerName);
  return script;
}

}  // namespace bench
