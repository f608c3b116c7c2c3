/*
 * Builds the persisted scope on the shared file-system scope and the context's data directory,
 * then starts it. Initialization never reports an error.
 */
#include "shell/services/persisted_scope/persisted_scope_service.h"

#include "shell/services/service_context.h"

namespace shell {

std::optional<std::string> PersistedScopeService::initialize(const ServiceContext& context) {
  persisted_ = std::make_unique<services::PersistedScope>(*scope_, context.data_dir);
  persisted_->start();
  return std::nullopt;
}

}  // namespace shell
