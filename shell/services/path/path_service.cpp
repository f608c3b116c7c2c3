/*
 * Exposes path arithmetic and base directories to the page as the "path" service.
 * `resolve_directory` depends on `data_dir_`, which `initialize` copies from the service context.
 */
#include "shell/services/path/path_service.h"

#include "shell/services/base_directory.h"
#include "shell/services/path/path_operations.h"

namespace shell {
namespace {

// Consumes the ipc::Path values, moving their text out.
std::vector<std::string> texts(std::vector<ipc::Path> paths) {
  std::vector<std::string> out;
  for (auto& p : paths) out.push_back(std::move(p.value));
  return out;
}

}  // namespace

PathService::PathService() : Service("path") {
  add_command("resolve_directory",
              params<BaseDirectory, std::optional<ipc::Path>>("directory", "path"),
              [this](Invocation&, BaseDirectory directory, std::optional<ipc::Path> path) {
                const std::string base = base_directory_path(directory, data_dir_);
                // An absent or empty path returns the base unchanged. Otherwise `join` normalises
                // the result, so "a/../b" under the base "/d" gives "/d/b".
                if (!path || path->value.empty()) return nlohmann::json(base);
                return nlohmann::json(path::join({base, path->value}));
              });
  add_command("join", params<std::vector<ipc::Path>>("paths"),
              [](Invocation&, std::vector<ipc::Path> paths) {
                return nlohmann::json(path::join(texts(std::move(paths))));
              });
  add_command("extname", params<ipc::Path>("path"),
              [](Invocation&, ipc::Path path) { return path::extname(path.value); });
  add_command("basename", params<ipc::Path, std::optional<std::string>>("path", "ext"),
              [](Invocation&, ipc::Path path, std::optional<std::string> ext) {
                return path::basename(path.value, ext);
              });
}

std::optional<std::string> PathService::initialize(const ServiceContext& context) {
  // Stored for `resolve_directory`, which passes it to base_directory_path on every call.
  data_dir_ = context.data_dir;
  return std::nullopt;
}

}  // namespace shell
