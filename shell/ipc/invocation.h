// One call of the page, as every handler on the native side sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/acl/resolved_grants.h"

namespace shell {

using Bytes = std::vector<std::uint8_t>;

// The arguments of a call: a JSON value, or raw bytes sent as a typed array.
using Payload = std::variant<nlohmann::json, Bytes>;

// The answer of a call: a JSON value or bytes on success, or one error text.
struct Answer {
  std::variant<nlohmann::json, Bytes> value;
  std::optional<std::string> error;

  static Answer success(nlohmann::json v) { return {std::move(v), std::nullopt}; }
  static Answer success(Bytes b) { return {std::move(b), std::nullopt}; }
  static Answer failure(std::string message) { return {nlohmann::json(), std::move(message)}; }
};

// Answers one call exactly once. A responder that is destroyed unanswered
// answers with a failure, so the page never waits for a call nobody owns.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;

  Responder() = default;
  explicit Responder(Sink sink) : sink_(std::make_unique<Sink>(std::move(sink))) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&& other) noexcept {
    if (this != &other) {
      abandon();
      sink_ = std::move(other.sink_);
    }
    return *this;
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() { abandon(); }

  void resolve(nlohmann::json value) { answer(Answer::success(std::move(value))); }
  void resolve(Bytes bytes) { answer(Answer::success(std::move(bytes))); }
  void reject(std::string message) { answer(Answer::failure(std::move(message))); }
  void answer(Answer a) {
    if (auto sink = std::move(sink_)) (*sink)(std::move(a));
  }
  bool answered() const { return !sink_; }

 private:
  void abandon() {
    if (sink_) reject("The call ended without an answer");
  }
  std::unique_ptr<Sink> sink_;
};

struct ServiceContext;

struct Invocation {
  std::string command;  // the name exactly as the page sent it
  Payload payload;
  std::string window_label;
  std::string webview_label;
  std::string page_url;
  const ServiceContext* context = nullptr;  // what the call may reach of the application
  std::vector<acl::GrantEntry> grants;      // the entries that admitted a "plugin:" call
  Responder responder;
};

}  // namespace shell
