// What the router hands a "plugin:" call to: a named set of commands, such as
// one of the shell's services.
#pragma once

#include <string>
#include <string_view>

#include "shell/ipc/invocation.h"

namespace shell {

class CommandTarget {
 public:
  virtual ~CommandTarget() = default;
  virtual const std::string& name() const = 0;
  // `command` is the part of the name after "|". Every call is answered.
  virtual void handle(std::string_view command, Invocation call) = 0;
};

}  // namespace shell
