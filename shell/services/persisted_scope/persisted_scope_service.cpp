#include "shell/services/persisted_scope/persisted_scope_service.h"

#include "shell/services/fs/fs_service.h"

namespace shell {

std::optional<std::string> PersistedScopeService::initialize(const ServiceContext& context) {
  auto* fs = find_service<FsService>(context, "fs");
  if (!fs) return "the file service must be registered before it";
  persisted_ = std::make_unique<services::PersistedScope>(fs->runtime_scope(), context.data_dir);
  persisted_->start();
  return std::nullopt;
}

}  // namespace shell
