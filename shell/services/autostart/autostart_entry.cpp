/*
 * Builds the XDG autostart entry. Each Exec argument is first quoted when it holds a reserved
 * character, then escaped as a string value. entry_text joins the program and the arguments into
 * the entry's lines. program_path reads /proc/self/exe, and gives the AppImage file instead when
 * the executable runs from inside that AppImage's mount.
 */
#include "shell/services/autostart/autostart_entry.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "shell/core/utf8.h"

namespace shell::autostart {
namespace {

// Any of these characters forces the argument into double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// Within double quotes these four still need a backslash.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// An empty argument is quoted too, so it stays a separate argument. Example: my file becomes "my
// file", and a"b becomes "a\"b".
std::string quoted(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(kReserved) == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  for (char c : argument) {
    if (kEscapedInQuotes.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out + "\"";
}

// The general escapes of a string value, applied after the quoting: so a
// backslash in a path becomes four in the file.
std::string escaped_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '%':
        out += "%%";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> executable_path() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  // If the link cannot be read, the path is unknown.
  if (error || path.empty()) return std::nullopt;
  // A program replaced on disk while it runs (an update) is named "... (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  // The suffix is removed only when no file with the suffixed name exists, so a file really named
  // that way keeps its name.
  if (path.ends_with(kDeleted) && access(path.c_str(), F_OK) != 0) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

std::optional<std::string> canonical(const char* path) {
  // Only absolute paths are accepted, and an unset variable (null) gives nullopt. Symlinks are
  // resolved, so the prefix test in program_path compares real paths.
  if (!path || path[0] != '/') return std::nullopt;
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return resolved.string();
}

}  // namespace

std::string entry_path(std::string_view home, std::string_view name) {
  return std::string(home) + "/.config/autostart/" + std::string(name) + ".desktop";
}

Expected<std::string> exec_argument(std::string_view argument) {
  // The error message shows the text in its lossy UTF-8 form.
  if (!is_valid_utf8(argument)) {
    return Unexpected{"an autostart entry cannot hold text that is not UTF-8: " +
                      utf8_lossy(argument)};
  }
  return escaped_value(quoted(argument));
}

Expected<std::string> entry_text(std::string_view name, std::string_view program,
                                 const std::vector<std::string>& arguments) {
  // The first argument that fails ends the call with its error.
  auto exec = exec_argument(program);
  if (!exec) return exec;
  std::string line = "Exec=" + *exec + " ";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    auto argument = exec_argument(arguments[i]);
    if (!argument) return argument;
    line += (i == 0 ? "" : " ") + *argument;
  }
  const std::string text(name);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         text + "\nComment=" + text + "startup script\n" + line +
         "\n"
         "StartupNotify=false\n"
         "Terminal=false";
}

std::optional<std::string> program_path() {
  auto executable = executable_path();
  const char* appimage = std::getenv("APPIMAGE");
  const auto mount = canonical(std::getenv("APPDIR"));
  // The appended '/' keeps an APPDIR of "/tmp/.mount_a" from matching an executable under
  // "/tmp/.mount_ab".
  if (executable && appimage && appimage[0] == '/' && mount &&
      executable->starts_with(*mount + "/")) {
    return std::string(appimage);
  }
  return executable;
}

}  // namespace shell::autostart
