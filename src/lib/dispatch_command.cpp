#include "lib/dispatch_command.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "commands/file_commands.h"

namespace lib {
namespace {

using commands::CommandResult;

// How the JSON reader names a value that is not the string it expected.
std::string describe_mismatch(const nlohmann::json& value) {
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
    case nlohmann::json::value_t::array:
      found = "sequence";
      break;
    default:
      found = "map";
      break;
  }
  return "invalid type: " + found + ", expected a string";
}

// Takes one text argument out of the call, or gives the argument error.
struct TextArgument {
  std::string value;
  std::optional<std::string> error;
};

TextArgument text_argument(const shell::Invocation& call, const std::string& key) {
  auto fail = [&](const std::string& reason) {
    return TextArgument{{},
                        "invalid args `" + key + "` for command `" + call.command + "`: " + reason};
  };
  const auto* json = std::get_if<nlohmann::json>(&call.payload);
  if (!json) {
    return fail("command " + call.command + " expected a value for key " + key +
                " but the IPC call used a bytes payload");
  }
  if (!json->is_object() || !json->contains(key)) {
    return fail("command " + call.command + " missing required key " + key);
  }
  const auto& value = (*json)[key];
  if (!value.is_string()) return fail(describe_mismatch(value));
  return TextArgument{value.get<std::string>(), std::nullopt};
}

void answer(shell::Invocation& call, CommandResult result) {
  std::visit(
      [&](auto&& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, commands::Nothing>) {
          call.responder.resolve(nullptr);
        } else if constexpr (std::is_same_v<R, commands::Text>) {
          call.responder.resolve(std::move(r.value));
        } else {
          call.responder.reject(std::move(r.message));
        }
      },
      std::move(result));
}

// Each command decodes its arguments in order; the first that fails answers the call.
using Command = std::function<void(shell::Invocation&)>;

void run_read_file(shell::Invocation& call) {
  auto path = text_argument(call, "path");
  if (path.error) return call.responder.reject(*path.error);
  answer(call, commands::read_file(path.value));
}

void run_write_file(shell::Invocation& call) {
  auto path = text_argument(call, "path");
  if (path.error) return call.responder.reject(*path.error);
  auto content = text_argument(call, "content");
  if (content.error) return call.responder.reject(*content.error);
  answer(call, commands::write_file(path.value, content.value));
}

const std::map<std::string, Command, std::less<>>& command_table() {
  static const std::map<std::string, Command, std::less<>> table{
      {"read_file", run_read_file},
      {"write_file", run_write_file},
  };
  return table;
}

}  // namespace

bool dispatch_command(shell::Invocation& call) {
  const auto& table = command_table();
  const auto it = table.find(call.command);
  if (it == table.end()) return false;
  it->second(call);
  return true;
}

}  // namespace lib
