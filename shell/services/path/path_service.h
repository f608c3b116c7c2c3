// The shell's own path service: base directories and path arithmetic for the
// page, so that it never splits paths itself.
#pragma once

#include "shell/services/service.h"

namespace shell {

class PathService : public Service {
 public:
  PathService();
  std::optional<std::string> initialize(const ServiceContext& context) override;

 private:
  std::string data_dir_;
};

}  // namespace shell
