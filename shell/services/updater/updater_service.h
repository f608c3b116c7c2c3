// The updater service: checks the update manifest, downloads, verifies and installs.
#pragma once

#include "shell/services/service.h"

namespace shell {

class UpdaterService : public Service {
 public:
  UpdaterService() : Service("updater") {}
};

}  // namespace shell
