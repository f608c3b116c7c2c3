// The autostart service: starting the program at login through an XDG
// autostart entry.
#pragma once

#include <string>
#include <vector>

#include "shell/services/service.h"

namespace shell {

class AutostartService : public Service {
 public:
  // The launcher kind matters only on other desktops; Linux always writes a desktop entry.
  enum class LauncherKind { first, second };

  AutostartService(LauncherKind kind, std::vector<std::string> extra_arguments)
      : Service("autostart"), kind_(kind), extra_arguments_(std::move(extra_arguments)) {}

 private:
  LauncherKind kind_;
  std::vector<std::string> extra_arguments_;
};

}  // namespace shell
