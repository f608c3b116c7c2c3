// The desktop's file chooser for opening files or folders. Whatever the
// operator picks is admitted to the file-system scope.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/ipc/arguments.h"
#include "shell/scope/fs/file_system_scope.h"

namespace shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any file
};

struct OpenDialogOptions {
  std::optional<std::string> title;
  std::vector<DialogFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<ipc::Path> default_path;
};

namespace ipc {
template <>
struct Decode<DialogFilter> {
  static DialogFilter from(const nlohmann::json& value) {
    return DialogFilter{field<std::string>(value, "name"),
                        field<std::vector<std::string>>(value, "extensions")};
  }
};
template <>
struct Decode<OpenDialogOptions> {
  static OpenDialogOptions from(const nlohmann::json& value) {
    return OpenDialogOptions{field<std::optional<std::string>>(value, "title"),
                             field<std::optional<std::vector<DialogFilter>>>(value, "filters")
                                 .value_or(std::vector<DialogFilter>{}),
                             field<std::optional<bool>>(value, "multiple").value_or(false),
                             field<std::optional<bool>>(value, "directory").value_or(false),
                             field<std::optional<Path>>(value, "defaultPath")};
  }
};
}  // namespace ipc

// Shows the chooser over the calling window without blocking the loop and
// answers the call when it closes: the picked path, a list of them when
// `multiple`, or null when cancelled.
void show_open_dialog(Invocation& call, OpenDialogOptions options,
                      scope::fs::FileSystemScope& scope);

}  // namespace shell
