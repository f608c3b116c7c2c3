// The opener service: opening URLs with the desktop's default applications.
#pragma once

#include "shell/services/service.h"

namespace shell {

class OpenerService : public Service {
 public:
  explicit OpenerService(bool open_clicked_links);
  // With link opening on: links to other origins that ask for a new window
  // open in the desktop's browser instead.
  std::optional<std::string> init_script() const override;

 private:
  bool open_links_;
};

}  // namespace shell
