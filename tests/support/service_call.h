// Calls one command of a service the way the router does, and gives its answer.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/services/service.h"

namespace quenby::testing {

struct ServiceAnswer {
  std::optional<std::string> error;
  nlohmann::json value;
};

// For commands that answer before they return.
inline ServiceAnswer call_service(shell::Service& service, const shell::ServiceContext& context,
                                  std::string_view command, nlohmann::json args) {
  ServiceAnswer out;
  shell::Invocation call;
  call.command = "plugin:" + service.name() + "|" + std::string(command);
  call.payload = std::move(args);
  call.context = &context;
  call.window_label = "main";
  call.responder = shell::Responder([&out](shell::Answer a) {
    out.error = a.error;
    if (auto* v = std::get_if<nlohmann::json>(&a.value)) out.value = *v;
  });
  service.handle(command, std::move(call));
  return out;
}

}  // namespace quenby::testing
