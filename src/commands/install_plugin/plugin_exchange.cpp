#include "commands/install_plugin/plugin_exchange.h"

#include <nlohmann/json.hpp>

namespace commands::plugin {

std::string plugin_request_body(std::string_view show_text) {
  return nlohmann::json(std::string(show_text)).dump();
}

}  // namespace commands::plugin
