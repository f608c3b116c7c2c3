// One extraction of a plugin archive as install_plugin does it, from the
// archive's bytes in memory: checked whole as a gzip-compressed tar, then
// written below an empty "plugins" folder through the hidden folder beside the
// plugin folder, as an install replaces it. Prints the number of entries, the
// seconds that the check and the writing took together, and each of them, so
// that run_benchmarks.py can set them beside its timing of the process and of
// `bsdtar -xzf`.
//
//     extraction_bench ARCHIVE PLUGINS_FOLDER
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "src/commands/install_plugin/install_plugin.h"
#include "src/commands/install_plugin/plugin_archive.h"
#include "src/commands/install_plugin/plugin_replacement.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: extraction_bench ARCHIVE PLUGINS_FOLDER\n");
    return 2;
  }
  // Mapped rather than read: the bytes are in memory, as a download leaves
  // them, without copying them once more.
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (mapped == MAP_FAILED) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string_view bytes(static_cast<const char*>(mapped), size);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto archive = commands::plugin::check_plugin_archive(bytes);
  if (!archive) {
    std::fprintf(stderr, "%s\n", archive.error().c_str());
    return 1;
  }
  const auto checked = Clock::now();
  std::size_t written = 0;
  {
    auto replacement =
        commands::plugin::PluginReplacement::begin(argv[2], commands::plugin::kPluginFolderName);
    if (!replacement) {
      std::fprintf(stderr, "%s\n", replacement.error().c_str());
      return 1;
    }
    const auto replaced = replacement.value().replace(*archive);
    if (!replaced) {
      std::fprintf(stderr, "%s\n", replaced.error().c_str());
      return 1;
    }
    written = *replaced;
  }  // the hidden folder goes here, as at the end of an install
  const auto end = Clock::now();
  const auto seconds = [](auto span) { return std::chrono::duration<double>(span).count(); };
  std::printf("%zu %.6f %.6f %.6f\n", written, seconds(end - start), seconds(checked - start),
              seconds(end - checked));
  return 0;
}
