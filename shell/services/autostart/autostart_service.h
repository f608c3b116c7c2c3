// The autostart service: starting the program at login through an XDG
// autostart entry. Autostart is enabled exactly while the entry exists.
#pragma once

#include <string>
#include <vector>

#include "shell/core/expected.h"
#include "shell/services/service.h"

namespace shell {

class AutostartService : public Service {
 public:
  // The launcher kind matters only on other desktops; Linux always writes a desktop entry.
  enum class LauncherKind { first, second };

  AutostartService(LauncherKind kind, std::vector<std::string> extra_arguments);

  std::optional<std::string> initialize(const ServiceContext& context) override;

 private:
  std::string entry_path() const;
  Expected<nlohmann::json> enable() const;
  Expected<nlohmann::json> disable() const;
  bool is_enabled() const;

  LauncherKind kind_;
  std::vector<std::string> extra_arguments_;
  std::string name_;  // of the entry and its file: the package name
};

}  // namespace shell
