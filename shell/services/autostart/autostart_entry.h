// The XDG autostart entry that starts the program at login.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/expected.h"

namespace shell::autostart {

// "<home>/.config/autostart/<name>.desktop": always under the home folder,
// whatever XDG_CONFIG_HOME says.
std::string entry_path(std::string_view home, std::string_view name);

// One argument of an Exec line: quoted where it holds a character that the
// Desktop Entry format reserves, "%" doubled, then escaped as a string value.
// Fails for text that is not UTF-8, which an entry cannot hold.
Expected<std::string> exec_argument(std::string_view argument);

// The entry's text, lines joined by "\n" with no final newline. The Exec line
// is the program, a blank, and the arguments.
Expected<std::string> entry_text(std::string_view name, std::string_view program,
                                 const std::vector<std::string>& arguments);

// The file that starts this program: the AppImage it runs from, when APPIMAGE
// names one and the executable lies in the AppImage's mount folder (APPDIR),
// else the running executable.
std::optional<std::string> program_path();

}  // namespace shell::autostart
