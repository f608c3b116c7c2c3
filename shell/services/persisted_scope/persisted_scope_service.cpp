#include "shell/services/persisted_scope/persisted_scope_service.h"

#include "shell/app/application.h"
#include "shell/services/fs/fs_service.h"

namespace shell {

std::optional<std::string> PersistedScopeService::initialize(Application& app) {
  auto* fs = dynamic_cast<FsService*>(app.service("fs"));
  if (!fs) return "the file service must be registered before it";
  persisted_ = std::make_unique<services::PersistedScope>(fs->runtime_scope(), app.data_dir());
  persisted_->start();
  return std::nullopt;
}

}  // namespace shell
