// The persisted-scope service: keeps paths admitted at run time across restarts.
#pragma once

#include <memory>

#include "shell/services/persisted_scope/persisted_scope.h"
#include "shell/services/service.h"

namespace shell {

class PersistedScopeService : public Service {
 public:
  PersistedScopeService() : Service("persisted-scope") {}
  // Needs the file service, which is registered before it.
  std::optional<std::string> initialize(const ServiceContext& context) override;

 private:
  std::unique_ptr<services::PersistedScope> persisted_;
};

}  // namespace shell
