/*
 * Builds the error texts used when a call's arguments fail to decode: the type-mismatch reason,
 * the per-command wrapper around it, and the throw of that text as a CallError.
 */
#include "shell/ipc/arguments.h"

namespace shell::ipc {

std::string describe_mismatch(const nlohmann::json& value, std::string_view expected) {
  std::string found;
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      found = "null";
      break;
    case nlohmann::json::value_t::boolean:
      found = "boolean `" + value.dump() + "`";
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      found = "integer `" + value.dump() + "`";
      break;
    case nlohmann::json::value_t::number_float:
      found = "floating point `" + value.dump() + "`";
      break;
    case nlohmann::json::value_t::string:
      // dump keeps the JSON quotes, giving for example: invalid type: string "x", expected a
      // number.
      found = "string " + value.dump();
      break;
    case nlohmann::json::value_t::array:
      found = "sequence";
      break;
    // Objects, and any other JSON type not listed above, are named "map".
    default:
      found = "map";
      break;
  }
  return "invalid type: " + found + ", expected " + std::string(expected);
}

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

void Arguments::fail(std::string_view key, const std::string& reason) const {
  // The command name comes from the call the Arguments were built on.
  throw CallError(argument_error(call_.command, key, reason));
}

}  // namespace shell::ipc
