#pragma once

#include <string>
#include <string_view>

namespace shell::scope::fs {

inline constexpr std::string_view kApplicationIdentifier = "zez.irevoveruzozori.dudi.voradevuv.evu";

// The application data directory: the XDG data home (XDG_DATA_HOME when it is an
// absolute path, else $HOME/.local/share) followed by the application identifier.
std::string application_data_directory();

}  // namespace shell::scope::fs
