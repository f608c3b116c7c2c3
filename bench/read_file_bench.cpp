// The native side of one read_file call, without the page: the command itself
// (the file I/O and the UTF-8 check), the whole dispatch, and the encoding of
// the answer as the bridge sends it. The page's figures minus these give the
// cost of the trip between the processes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "shell/ipc/transport.h"
#include "src/commands/file_commands.h"
#include "src/lib/dispatch_command.h"

namespace {

std::string show_file;

void BM_ReadFileCommand(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    auto result = commands::read_file(show_file);
    if (result) size = result->get_ref<const std::string&>().size();
    benchmark::DoNotOptimize(result);
  }
  if (size == 0) return state.SkipWithError("the show file could not be read");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// From the decoded call to the encoded answer, as the page's message handler runs it.
void BM_DispatchReadFile(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t encoded = 0;
    shell::Invocation call;
    call.command = "read_file";
    call.payload = nlohmann::json{{"path", show_file}};
    call.responder =
        shell::Responder([&](shell::Answer a) { encoded = shell::encode_answer(a).text().size(); });
    lib::dispatch_command(call);
    benchmark::DoNotOptimize(encoded);
  }
}

void BM_EncodeAnswer(benchmark::State& state) {
  auto result = commands::read_file(show_file);
  if (!result) return state.SkipWithError("the show file could not be read");
  const auto& text = result->get_ref<const std::string&>();
  const auto answer = shell::Answer::success(nlohmann::json(text));
  for (auto _ : state) {
    auto encoded = shell::encode_answer(answer);
    benchmark::DoNotOptimize(encoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_ReadFileCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DispatchReadFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeAnswer)->Unit(benchmark::kMicrosecond);

// read_file_bench SHOW_FILE [benchmark options]
int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s SHOW_FILE [benchmark options]\n", argv[0]);
    return 2;
  }
  show_file = argv[1];
  argv[1] = argv[0];
  --argc;
  ++argv;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
