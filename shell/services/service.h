// A shell service: named commands for the page, settings fixed when it is
// registered, and optionally a script placed into every page of the window.
// Its commands are declared as shell/ipc/command_table.h shows:
//
//   add_command("join", params<std::vector<std::string>>("paths"),
//               [](Invocation&, std::vector<std::string> paths) { return join(paths); });
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/core/expected.h"
#include "shell/ipc/command_table.h"
#include "shell/ipc/command_target.h"
#include "shell/ipc/invocation.h"
#include "shell/services/service_context.h"

namespace shell {

class Service : public CommandTarget {
 public:
  explicit Service(std::string name) : name_(std::move(name)) {}
  virtual ~Service() = default;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::string& name() const override { return name_; }
  virtual std::optional<std::string> init_script() const { return std::nullopt; }
  // Called once while the application is built, in registration order; an
  // error text fails the build. The context outlives the service.
  virtual std::optional<std::string> initialize(const ServiceContext&) { return std::nullopt; }
  // Called on an orderly end (Quit, a restart), before the loop ends.
  virtual void shutdown() {}
  void handle(std::string_view command, Invocation call) override;

 protected:
  template <typename... Args, typename Fn>
  void add_command(std::string name, Params<Args...> params, Fn fn) {
    commands_.add(std::move(name), std::move(params), std::move(fn));
  }

  // A command without arguments.
  template <typename Fn>
  void add_command(std::string name, Fn fn) {
    commands_.add(std::move(name), std::move(fn));
  }

  // A service's page script from its `body`: run once in a closure of its own,
  // in strict mode, with the page's bridge as `ipc`, and not at all in a page
  // without the bridge.
  static std::string page_script(std::string_view body);

 private:
  std::string name_;
  CommandTable commands_;
};

}  // namespace shell
