// A shell service: named commands for the page, settings fixed when it is
// registered, and optionally a script placed into every page of the window.
//
// A command is declared as its name, the keys of its arguments in decoding
// order with their types, and the function that runs it:
//
//   add_command("join", params<std::vector<std::string>>("paths"),
//               [](Invocation&, std::vector<std::string> paths) { return join(paths); });
//
// The function gets the decoded values after the call. It answers by
// returning a JSON value, Bytes or an Expected<json>; or, returning nothing,
// it takes the call's responder and answers when its work is done.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shell/core/expected.h"
#include "shell/ipc/arguments.h"
#include "shell/ipc/invocation.h"
#include "shell/services/service_context.h"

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

class Service {
 public:
  explicit Service(std::string name) : name_(std::move(name)) {}
  virtual ~Service() = default;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::string& name() const { return name_; }
  virtual std::optional<std::string> init_script() const { return std::nullopt; }
  // Called once while the application is built, in registration order; an
  // error text fails the build. The context outlives the service.
  virtual std::optional<std::string> initialize(const ServiceContext&) { return std::nullopt; }
  // Called on an orderly end (Quit, a restart), before the loop ends.
  virtual void shutdown() {}
  // `command` is the part of the name after "|". Every call is answered.
  void handle(std::string_view command, Invocation call);

 protected:
  template <typename... Args, typename Fn>
  void add_command(std::string name, Params<Args...> params, Fn fn) {
    commands_[std::move(name)] = [params, fn = std::move(fn)](Invocation& call) {
      const ipc::Arguments args(call);
      auto decoded = decode_all<Args...>(args, params, std::index_sequence_for<Args...>{});
      using Result = decltype(std::apply(
          [&](auto&&... values) { return fn(call, std::move(values)...); }, std::move(decoded)));
      if constexpr (std::is_void_v<Result>) {
        std::apply([&](auto&&... values) { fn(call, std::move(values)...); }, std::move(decoded));
      } else {
        answer(call, std::apply([&](auto&&... values) { return fn(call, std::move(values)...); },
                                std::move(decoded)));
      }
    };
  }

  // A command without arguments.
  template <typename Fn>
  void add_command(std::string name, Fn fn) {
    add_command(std::move(name), Params<>{}, std::move(fn));
  }

 private:
  using CommandFn = std::function<void(Invocation&)>;

  // Decodes in key order: the first key that fails ends the call.
  template <typename... Args, std::size_t... I>
  static std::tuple<Args...> decode_all(const ipc::Arguments& args, const Params<Args...>& params,
                                        std::index_sequence<I...>) {
    return std::tuple<Args...>{args.get<Args>(params.keys[I])...};
  }

  static void answer(Invocation& call, nlohmann::json value) {
    call.responder.resolve(std::move(value));
  }
  static void answer(Invocation& call, Bytes bytes) { call.responder.resolve(std::move(bytes)); }
  template <typename T>
  static void answer(Invocation& call, Expected<T> result) {
    if (!result) return call.responder.reject(result.error());
    answer(call, std::move(result).value());
  }

  std::string name_;
  std::map<std::string, CommandFn, std::less<>> commands_;
};

}  // namespace shell
