// The paths that a call of the file service names, checked against the
// file-system scope before anything touches the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/expected.h"
#include "shell/ipc/arguments.h"
#include "shell/scope/fs/file_system_scope.h"

namespace shell::fs {

// A base for relative paths; the page knows only "AppLocalData".
enum class BaseDirectory { app_local_data };

// The call's own scope: the "fs" values of the grants that admitted it.
scope::fs::PathScope call_path_scope(const Invocation& call,
                                     const scope::fs::FileSystemScope& scope);

// `path` (joined onto `base` when relative) resolved, when the scope admits
// it; otherwise "forbidden path: <path>".
Expected<std::string> admitted_path(const Invocation& call, const scope::fs::FileSystemScope& scope,
                                    const scope::fs::PathScope& call_scope, std::string_view path,
                                    std::optional<BaseDirectory> base);

}  // namespace shell::fs

namespace shell::ipc {
template <>
struct Decode<fs::BaseDirectory> {
  static fs::BaseDirectory from(const nlohmann::json& value);
};
}  // namespace shell::ipc
