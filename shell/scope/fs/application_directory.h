#pragma once

#include <string>
#include <string_view>

namespace shell::scope::fs {

// The application data directory: the XDG data home (XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share) followed by the application's identifier.
std::string application_data_directory(std::string_view identifier);

}  // namespace shell::scope::fs
