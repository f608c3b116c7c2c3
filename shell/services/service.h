// A shell service: named operations for the page, settings fixed when it is
// registered, and optionally a script placed into every page of the window.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/ipc/invocation.h"

namespace shell {

class Application;

class Service {
 public:
  explicit Service(std::string name) : name_(std::move(name)) {}
  virtual ~Service() = default;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::string& name() const { return name_; }
  virtual std::optional<std::string> init_script() const { return std::nullopt; }
  // Called once while the application is built; an error text fails the build.
  virtual std::optional<std::string> initialize(Application&) { return std::nullopt; }
  // `command` is the part of the name after "|". Every call is answered.
  void handle(std::string_view command, Invocation call);

 protected:
  using CommandFn = std::function<void(Invocation&)>;
  void add_command(std::string command, CommandFn fn) {
    commands_[std::move(command)] = std::move(fn);
  }

 private:
  std::string name_;
  std::map<std::string, CommandFn, std::less<>> commands_;
};

}  // namespace shell
