// The commands of one handler, each declared as its name, the keys of its
// arguments in decoding order with their types, and the function that runs it:
//
//   commands.add("join", params<std::vector<std::string>>("paths"),
//                [](Invocation&, std::vector<std::string> paths) { return join(paths); });
//
// The services and the program's own commands are declared this way, so that
// every argument error has the one form of shell/ipc/arguments.h. The function
// gets the decoded values after the call. It answers by returning a JSON
// value, Bytes or an Expected<json>; or, returning nothing, it takes the
// call's responder and answers when its work is done (`answer` below).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shell/core/expected.h"
#include "shell/ipc/arguments.h"
#include "shell/ipc/invocation.h"

namespace shell {

// The argument keys of one command with the types they decode to.
template <typename... Args>
struct Params {
  std::array<std::string_view, sizeof...(Args)> keys;
};

template <typename... Args, typename... Keys>
Params<Args...> params(Keys... keys) {
  static_assert(sizeof...(Args) == sizeof...(Keys), "one key for each argument type");
  return Params<Args...>{{std::string_view(keys)...}};
}

// Answers with a command's result: its value, or its error text.
inline void answer(Responder& responder, Expected<nlohmann::json> result) {
  if (!result) return responder.reject(result.error());
  responder.resolve(std::move(result).value());
}

class CommandTable {
 public:
  template <typename... Args, typename Fn>
  void add(std::string name, Params<Args...> params, Fn fn) {
    commands_[std::move(name)] = [params, fn = std::move(fn)](Invocation& call) {
      const ipc::Arguments args(call);
      auto decoded = decode_all<Args...>(args, params, std::index_sequence_for<Args...>{});
      using Result = decltype(std::apply(
          [&](auto&&... values) { return fn(call, std::move(values)...); }, std::move(decoded)));
      if constexpr (std::is_void_v<Result>) {
        std::apply([&](auto&&... values) { fn(call, std::move(values)...); }, std::move(decoded));
      } else {
        answer_with(call,
                    std::apply([&](auto&&... values) { return fn(call, std::move(values)...); },
                               std::move(decoded)));
      }
    };
  }

  // A command without arguments.
  template <typename Fn>
  void add(std::string name, Fn fn) {
    add(std::move(name), Params<>{}, std::move(fn));
  }

  // Runs the command called `name` and returns true; an argument error, or a
  // failure the command throws, answers the call with its text. Returns false,
  // leaving the call unanswered, when no command has that name.
  bool run(std::string_view name, Invocation& call) const;

 private:
  using CommandFn = std::function<void(Invocation&)>;

  // Decodes in key order: the first key that fails ends the call.
  template <typename... Args, std::size_t... I>
  static std::tuple<Args...> decode_all(const ipc::Arguments& args, const Params<Args...>& params,
                                        std::index_sequence<I...>) {
    return std::tuple<Args...>{args.get<Args>(params.keys[I])...};
  }

  static void answer_with(Invocation& call, nlohmann::json value) {
    call.responder.resolve(std::move(value));
  }
  static void answer_with(Invocation& call, Bytes bytes) {
    call.responder.resolve(std::move(bytes));
  }
  template <typename T>
  static void answer_with(Invocation& call, Expected<T> result) {
    if (!result) return call.responder.reject(result.error());
    answer_with(call, std::move(result).value());
  }

  std::map<std::string, CommandFn, std::less<>> commands_;
};

}  // namespace shell
