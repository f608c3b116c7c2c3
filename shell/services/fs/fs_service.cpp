#include "shell/services/fs/fs_service.h"

namespace shell {

std::optional<std::string> FsService::initialize(const ServiceContext& context) {
  scope_ = std::make_unique<scope::fs::FileSystemScope>(context.data_dir);
  return std::nullopt;
}

}  // namespace shell
