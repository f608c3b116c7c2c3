// The process service: restart and exit of the program.
#pragma once

#include "shell/services/service.h"

namespace shell {

class ProcessService : public Service {
 public:
  ProcessService() : Service("process") {}
};

}  // namespace shell
