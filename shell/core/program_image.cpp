/*
 * Reads the program's executable and arguments from /proc/self and can exec them again for a
 * restart. The executable becomes the AppImage file only when install_target finds the running
 * binary under the resolved APPDIR. program_image keeps the result in a function-local static, so
 * it must first be asked for before an update replaces the file.
 */
#include "shell/core/program_image.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace shell {
namespace {

std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string own_executable() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink writes no terminating NUL, so exactly n bytes are taken; a failure gives an empty
  // string.
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\0', start);
    // When the text has no trailing NUL, end is npos and substr takes the rest.
    arguments.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

}  // namespace

namespace detail {

std::string install_target(const std::string& self, const char* appimage, const char* appdir) {
  if (!appimage || !*appimage || !appdir || !*appdir) return self;
  // A stray APPIMAGE in the environment must not redirect an install.
  const std::string mount = resolved(appdir);
  // The added slash keeps a mount such as /tmp/a from matching /tmp/ab/prog.
  if (mount.empty() || !self.starts_with(mount + "/")) return self;
  const std::string file = resolved(appimage);
  return file.empty() ? self : file;
}

}  // namespace detail

const ProgramImage& program_image() {
  static const ProgramImage image = [] {
    const std::string self = own_executable();
    ProgramImage found{detail::install_target(self, std::getenv("APPIMAGE"), std::getenv("APPDIR")),
                       own_arguments()};
    // An unreadable cmdline still yields argv[0], set to the executable.
    if (found.arguments.empty()) found.arguments.push_back(found.executable);
    return found;
  }();
  return image;
}

std::string exec_program_image(const ProgramImage& image) {
  std::vector<char*> argv;
  for (const auto& argument : image.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execv(image.executable.c_str(), argv.data());
  // execv returns only on failure, so errno holds its reason.
  return "could not start " + image.executable + ": " + std::strerror(errno);
}

}  // namespace shell
