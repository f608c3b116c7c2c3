// The base directories that the page names for relative paths, shared by the
// services that take them (the path service, the file service).
#pragma once

#include <string>

#include "shell/ipc/arguments.h"

namespace shell {

// Only the application data directory is known ("AppLocalData": the
// application-local data directory, which on Linux is the application data
// directory itself).
enum class BaseDirectory { app_local_data };

inline std::string base_directory_path(BaseDirectory, const std::string& data_dir) {
  return data_dir;
}

namespace ipc {
template <>
struct Decode<BaseDirectory> {
  static BaseDirectory from(const nlohmann::json& value) {
    const auto name = Decode<std::string>::from(value);
    if (name == "AppLocalData") return BaseDirectory::app_local_data;
    throw ArgumentError("unknown variant `" + name + "`, expected `AppLocalData`");
  }
};
}  // namespace ipc

}  // namespace shell
