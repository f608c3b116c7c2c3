// The file service: file and folder operations and watching, bounded by the file-system scope.
#pragma once

#include "shell/services/service.h"

namespace shell {

class FsService : public Service {
 public:
  FsService() : Service("fs") {}
};

}  // namespace shell
