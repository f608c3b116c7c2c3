// The HTTP fetch service: the page's HTTP requests, bounded by the allow-list.
#pragma once

#include "shell/services/service.h"

namespace shell {

class HttpService : public Service {
 public:
  HttpService() : Service("http") {}
};

}  // namespace shell
