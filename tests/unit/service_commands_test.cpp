// Commands declared through the service framework: decoding in key order, the
// one error text, answers by return value or through the responder.
#include <gtest/gtest.h>

#include "shell/services/service.h"

namespace shell {
namespace {

using nlohmann::json;

// Decoded from a nested options object: recursive is required, while delay_ms may be left out.
struct Options {
  bool recursive = false;
  std::optional<std::uint64_t> delay_ms;
};

}  // namespace

namespace ipc {
// Specialising ipc::Decode lets Options appear in params; errors from field carry the key name, as
// in missing field `recursive` or field `delayMs`: followed by the type error.
template <>
struct Decode<Options> {
  static Options from(const json& value) {
    return Options{field<bool>(value, "recursive"),
                   field<std::optional<std::uint64_t>>(value, "delayMs")};
  }
};
}  // namespace ipc

namespace {

class SampleService : public Service {
 public:
  SampleService() : Service("sample") {
    // Returns the joined text directly; an absent or null sep falls back to /, and the first path
    // gets no separator, so paths a and b with sep + build "a" and then "a+b".
    add_command("join",
                params<std::vector<std::string>, std::optional<std::string>>("paths", "sep"),
                [](Invocation&, std::vector<std::string> paths, std::optional<std::string> sep) {
                  std::string joined;
                  for (const auto& p : paths)
                    joined += (joined.empty() ? "" : sep.value_or("/")) + p;
                  return json(joined);
                });
    // Returns Expected, so an Unexpected becomes an error answer with exactly its text and no
    // invalid-args prefix; ipc::Path itself refuses a NUL byte.
    add_command("open", params<ipc::Path, Options>("path", "options"),
                [](Invocation&, ipc::Path path, Options options) -> Expected<json> {
                  if (path.value.empty()) return Unexpected{"empty path"};
                  return json{{"path", path.value},
                              {"recursive", options.recursive},
                              {"delay", options.delay_ms ? json(*options.delay_ms) : json()}};
                });
    // Moves the responder out, so the call stays unanswered until the test resolves pending_.
    add_command("later", [this](Invocation& call) { pending_ = std::move(call.responder); });
    // Taking std::string by value lets the framework move the payload's text in, so kept_ ends up
    // owning the very buffer that was sent.
    add_command("keep", params<std::string>("content"), [this](Invocation&, std::string content) {
      kept_ = std::move(content);
      return json(nullptr);
    });
  }
  Responder pending_;
  std::string kept_;
};

struct Outcome {
  std::optional<std::string> error;
  json value;
};

// The service gets the command name without the plugin:sample| prefix, while call.command keeps
// the full name that error texts quote.
Outcome run(Service& service, std::string_view command, json args) {
  Outcome out;
  Invocation call;
  call.command = "plugin:sample|" + std::string(command);
  call.payload = std::move(args);
  call.responder = Responder([&out](Answer a) {
    out.error = a.error;
    if (auto* v = std::get_if<json>(&a.value)) out.value = *v;
  });
  service.handle(command, std::move(call));
  return out;
}

TEST(ServiceCommands, DecodeArgumentsInKeyOrderWithOneErrorText) {
  SampleService service;
  const std::string join = "invalid args `paths` for command `plugin:sample|join`: ";
  const std::string open = "invalid args `path` for command `plugin:sample|open`: ";
  const std::string options = "invalid args `options` for command `plugin:sample|open`: ";
  struct Case {
    const char* command;
    json args;
    std::optional<std::string> error = std::nullopt;
    json value = nullptr;
  };
  // Arguments decode in the order params names them, and the first bad one decides the error,
  // which names the key and the full command; a missing key reads missing required key, and a
  // wrong type quotes the value and the expected kind. The value 250.0 is accepted for the
  // unsigned delayMs.
  const Case cases[] = {
      {"join", {{"paths", {"a", "b"}}}, std::nullopt, "a/b"},
      {"join", {{"paths", {"a", "b"}}, {"sep", nullptr}}, std::nullopt, "a/b"},
      {"join", {{"paths", {"a", "b"}}, {"sep", "+"}}, std::nullopt, "a+b"},
      {"join", json::object(), join + "command plugin:sample|join missing required key paths"},
      {"join", {{"paths", "a"}}, join + "invalid type: string \"a\", expected a sequence"},
      {"join", {{"paths", {"a", 1}}}, join + "invalid type: integer `1`, expected a string"},
      {"open",
       {{"options", {{"recursive", true}}}},
       open + "command plugin:sample|open missing required key path"},
      {"open",
       {{"path", std::string("/a\0b", 4)}, {"options", {{"recursive", true}}}},
       open + "the path holds a NUL byte"},
      {"open",
       {{"path", "/a"}},
       options + "command plugin:sample|open missing required key options"},
      {"open",
       {{"path", "/a"}, {"options", json::object()}},
       options + "missing field `recursive`"},
      {"open",
       {{"path", "/a"}, {"options", {{"recursive", true}, {"delayMs", -1}}}},
       options + "field `delayMs`: invalid type: integer `-1`, expected an unsigned integer"},
      {"open",
       {{"path", "/a"}, {"options", {{"recursive", false}, {"delayMs", 250.0}}}},
       std::nullopt,
       {{"path", "/a"}, {"recursive", false}, {"delay", 250}}},
      {"open", {{"path", ""}, {"options", {{"recursive", true}}}}, "empty path"},
      {"nope", json::object(), "Command plugin:sample|nope not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto out = run(service, c.command, c.args);
    EXPECT_EQ(out.error, c.error);
    // The value is checked only on success, since the error cases leave it at its default.
    if (!c.error) {
      EXPECT_EQ(out.value, c.value);
    }
  }
}

TEST(ServiceCommands, ATextArgumentIsTakenFromTheCallNotCopied) {
  SampleService service;
  Invocation call;
  call.command = "plugin:sample|keep";
  // A mebibyte is far beyond any short-string buffer, so the data pointer can only survive a move,
  // never a copy.
  call.payload = json{{"content", std::string(1 << 20, 'x')}};
  // The address of the payload string's buffer, taken before the call is moved into handle.
  const char* sent = std::get<json>(call.payload)["content"].get_ref<const std::string&>().data();
  call.responder = Responder([](Answer) {});
  service.handle("keep", std::move(call));
  EXPECT_EQ(service.kept_.data(), sent);
  EXPECT_EQ(service.kept_.size(), std::size_t{1} << 20);
}

TEST(ServiceCommands, ACommandMayAnswerLater) {
  SampleService service;
  bool answered = false;
  Invocation call;
  call.command = "plugin:sample|later";
  call.payload = json::object();
  call.responder = Responder([&](Answer a) { answered = !a.error; });
  service.handle("later", std::move(call));
  // Nothing answers until pending_ is resolved, and answered turns true only for an answer without
  // an error.
  EXPECT_FALSE(answered);
  service.pending_.resolve(nullptr);
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace shell
