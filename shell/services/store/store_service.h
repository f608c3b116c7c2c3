// The store service: key-value stores held in JSON files in the application data directory.
#pragma once

#include "shell/services/service.h"

namespace shell {

class StoreService : public Service {
 public:
  StoreService() : Service("store") {}
};

}  // namespace shell
