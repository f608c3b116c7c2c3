// The process service: restart and exit of the program, both in order.
#pragma once

#include <vector>

#include "shell/services/service.h"

namespace shell {

class ProcessService : public Service {
 public:
  ProcessService();

 private:
  // The calls that end the program are never answered; they wait here until
  // the process is gone.
  std::vector<Responder> ending_calls_;
};

}  // namespace shell
