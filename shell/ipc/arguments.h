// Decoding of a call's named arguments into typed values, with one error text
// for every command of the program and of its services:
//
//   invalid args `<key>` for command `<name>`: <reason>
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shell/ipc/invocation.h"

namespace shell::ipc {

// Why one argument could not be decoded; the decoder turns it into the call's
// error text, naming the key and the command.
class ArgumentError : public std::runtime_error {
 public:
  explicit ArgumentError(const std::string& reason) : std::runtime_error(reason) {}
};

// A path argument: a text that holds no NUL byte. The C library would cut the
// path at the NUL, so ".../target\0.evil" would reach ".../target".
struct Path {
  std::string value;
};

// How the JSON reader names a value of the wrong type ("invalid type: integer
// `5`, expected a string").
std::string describe_mismatch(const nlohmann::json& value, std::string_view expected);

// Decodes one JSON value into T; throws ArgumentError with the reason. Types
// of a service's own (an options object) specialise it, reading their fields
// with `field` below.
template <typename T, typename = void>
struct Decode;

template <typename T>
T decode_value(const nlohmann::json& value) {
  return Decode<T>::from(value);
}

// The same from a value that is spent by it: a decoder with a `from` for
// rvalues takes what it can (a long text) instead of copying it.
template <typename T>
T decode_value(nlohmann::json&& value) {
  return Decode<T>::from(std::move(value));
}

// Reads the field `key` of an options object; absent and null fields give
// nothing for optional fields and an error for required ones. From a const
// object the field is read as it is; from one that the decoding spends (not
// const) its value is taken rather than copied.
template <typename T, typename Object>
T field(Object&& object, std::string_view key);

template <>
struct Decode<nlohmann::json> {
  static nlohmann::json from(const nlohmann::json& value) { return value; }
};

template <>
struct Decode<std::string> {
  static std::string from(const nlohmann::json& value) {
    if (!value.is_string()) throw ArgumentError(describe_mismatch(value, "a string"));
    return value.get<std::string>();
  }
  // A show file's text is taken from the arguments, not copied out of them.
  static std::string from(nlohmann::json&& value) {
    if (!value.is_string()) throw ArgumentError(describe_mismatch(value, "a string"));
    return std::move(value.get_ref<std::string&>());
  }
};

template <>
struct Decode<Path> {
  static Path from(const nlohmann::json& value) {
    auto text = Decode<std::string>::from(value);
    if (text.find('\0') != std::string::npos) throw ArgumentError("the path holds a NUL byte");
    return Path{std::move(text)};
  }
};

template <>
struct Decode<bool> {
  static bool from(const nlohmann::json& value) {
    if (!value.is_boolean()) throw ArgumentError(describe_mismatch(value, "a boolean"));
    return value.get<bool>();
  }
};

template <typename T>
struct Decode<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static T from(const nlohmann::json& value) {
    const std::string expected = std::is_signed_v<T> ? "a signed integer" : "an unsigned integer";
    if (value.is_number_unsigned()) {
      const auto n = value.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
    } else if (value.is_number_integer()) {
      const auto n = value.get<std::int64_t>();
      if (n >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
          (n < 0 || static_cast<std::uint64_t>(n) <=
                        static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
        return static_cast<T>(n);
      }
    } else if (value.is_number_float()) {
      // The page's numbers are doubles; a whole number sent as 5.0 is still 5.
      const double d = value.get<double>();
      if (d == static_cast<double>(static_cast<std::int64_t>(d))) {
        return decode_value<T>(nlohmann::json(static_cast<std::int64_t>(d)));
      }
    }
    throw ArgumentError(describe_mismatch(value, expected));
  }
};

template <>
struct Decode<double> {
  static double from(const nlohmann::json& value) {
    if (!value.is_number()) throw ArgumentError(describe_mismatch(value, "a number"));
    return value.get<double>();
  }
};

template <typename T>
struct Decode<std::optional<T>> {
  static std::optional<T> from(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    return decode_value<T>(value);
  }
  static std::optional<T> from(nlohmann::json&& value) {
    if (value.is_null()) return std::nullopt;
    return decode_value<T>(std::move(value));
  }
};

template <typename T>
struct Decode<std::vector<T>> {
  static std::vector<T> from(const nlohmann::json& value) {
    if (!value.is_array()) throw ArgumentError(describe_mismatch(value, "a sequence"));
    std::vector<T> items;
    items.reserve(value.size());
    for (const auto& item : value) items.push_back(decode_value<T>(item));
    return items;
  }
};

template <typename T>
inline constexpr bool is_optional_v = false;
template <typename T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <typename T, typename Object>
T field(Object&& object, std::string_view key) {
  static_assert(std::is_same_v<std::remove_cvref_t<Object>, nlohmann::json>);
  if (!object.is_object()) throw ArgumentError(describe_mismatch(object, "a map"));
  const auto it = object.find(std::string(key));
  if (it == object.end()) {
    if constexpr (is_optional_v<T>) {
      return std::nullopt;
    } else {
      throw ArgumentError("missing field `" + std::string(key) + "`");
    }
  }
  try {
    if constexpr (std::is_const_v<std::remove_reference_t<Object>>) {
      return decode_value<T>(*it);
    } else {
      return decode_value<T>(std::move(*it));
    }
  } catch (const ArgumentError& e) {
    throw ArgumentError("field `" + std::string(key) + "`: " + e.what());
  }
}

// The named arguments of one call. Each `get` decodes one key or throws the
// call's whole error text as a CallError; a service's command table catches
// it and answers the call with it.
class CallError : public std::runtime_error {
 public:
  explicit CallError(const std::string& message) : std::runtime_error(message) {}
};

// Decoding spends the arguments: each key is taken once, and a long text is
// moved out of the call rather than copied.
class Arguments {
 public:
  explicit Arguments(Invocation& call) : call_(call) {}

  template <typename T>
  T get(std::string_view key) const {
    nlohmann::json* args = std::get_if<nlohmann::json>(&call_.payload);
    if (!args) {
      fail(key, "command " + call_.command + " expected a value for key " + std::string(key) +
                    " but the IPC call used a bytes payload");
    }
    const auto it = args->is_object() ? args->find(std::string(key)) : args->end();
    if (it == args->end()) {
      if constexpr (is_optional_v<T>) return std::nullopt;
      fail(key, "command " + call_.command + " missing required key " + std::string(key));
    }
    try {
      return decode_value<T>(std::move(*it));
    } catch (const ArgumentError& e) {
      fail(key, e.what());
    }
  }

 private:
  [[noreturn]] void fail(std::string_view key, const std::string& reason) const;

  Invocation& call_;
};

// The error text for one argument of one command.
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

}  // namespace shell::ipc
