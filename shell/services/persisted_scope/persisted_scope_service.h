// The persisted-scope service: keeps paths admitted at run time across restarts.
#pragma once

#include <memory>
#include <utility>

#include "shell/services/persisted_scope/persisted_scope.h"
#include "shell/services/service.h"

namespace shell {

class PersistedScopeService : public Service {
 public:
  // Keeps what is admitted to `scope` at run time.
  explicit PersistedScopeService(std::shared_ptr<scope::fs::FileSystemScope> scope)
      : Service("persisted-scope"), scope_(std::move(scope)) {}
  std::optional<std::string> initialize(const ServiceContext& context) override;

 private:
  std::shared_ptr<scope::fs::FileSystemScope> scope_;  // outlives the file that follows it
  std::unique_ptr<services::PersistedScope> persisted_;
};

}  // namespace shell
