// The persisted-scope service: keeps paths admitted at run time across restarts.
#pragma once

#include "shell/services/service.h"

namespace shell {

class PersistedScopeService : public Service {
 public:
  PersistedScopeService() : Service("persisted-scope") {}
};

}  // namespace shell
