#include "shell/services/fs/fs_service.h"

#include "shell/app/application.h"

namespace shell {

std::optional<std::string> FsService::initialize(Application& app) {
  scope_ = std::make_unique<scope::fs::FileSystemScope>(app.data_dir());
  return std::nullopt;
}

}  // namespace shell
