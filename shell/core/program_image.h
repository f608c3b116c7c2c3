// The executable file of this run and the arguments it was started with,
// fixed once at start-up: an installed update replaces the file, and from then
// on /proc/self/exe names a deleted file.
#pragma once

#include <string>
#include <vector>

namespace shell {

struct ProgramImage {
  // The file that an update replaces and a restart starts: the AppImage file
  // when the program runs from one, else the executable itself.
  std::string executable;
  // The command line of this run, argv[0] first.
  std::vector<std::string> arguments;
};

// Read the first time it is asked for; start-up asks before anything else runs.
const ProgramImage& program_image();

// Starts the executable anew in this process, with the same arguments and
// environment. Returns only when that fails, with the reason.
std::string exec_program_image(const ProgramImage& image);

namespace detail {
// The install target: `appimage` only when the executable runs from inside
// `appdir`, its mount folder (both from the environment); else `self`.
std::string install_target(const std::string& self, const char* appimage, const char* appdir);
}  // namespace detail

}  // namespace shell
