// Restart and exit: each ends the program in order through the application,
// with the code the page asks for, and leaves the call unanswered.
#include "shell/services/process/process_service.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

using nlohmann::json;

struct Ending {
  std::vector<std::string> asked;  // "exit <code>" or "restart"
  std::optional<Answer> answer;
};

void call(ProcessService& service, ServiceContext& context, const char* command, json args,
          Ending& ending) {
  context.exit = [&](int code) { ending.asked.push_back("exit " + std::to_string(code)); };
  context.restart = [&] { ending.asked.push_back("restart"); };
  Invocation invocation;
  invocation.command = std::string("plugin:process|") + command;
  invocation.payload = std::move(args);
  invocation.context = &context;
  invocation.responder = Responder([&](Answer a) { ending.answer = std::move(a); });
  service.handle(command, std::move(invocation));
}

TEST(ProcessService, EndsTheProgramWithTheAskedCode) {
  struct Case {
    const char* command;
    json args;
    std::vector<std::string> asked;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"exit", json::object(), {"exit 0"}, std::nullopt},
      {"exit", {{"code", nullptr}}, {"exit 0"}, std::nullopt},
      {"exit", {{"code", 3}}, {"exit 3"}, std::nullopt},
      {"exit", {{"code", -1}}, {"exit -1"}, std::nullopt},
      {"exit",
       {{"code", "3"}},
       {},
       "invalid args `code` for command `plugin:process|exit`: invalid type: string \"3\", "
       "expected a signed integer"},
      {"restart", json::object(), {"restart"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Ending ending;  // outlives the service, which answers its parked calls when it goes
    ServiceContext context;
    ProcessService service;
    call(service, context, c.command, c.args, ending);
    EXPECT_EQ(ending.asked, c.asked);
    if (c.error) {
      ASSERT_TRUE(ending.answer);
      EXPECT_EQ(ending.answer->error, c.error);
    } else {
      EXPECT_FALSE(ending.answer) << "the program ends before the page could use an answer";
    }
  }
}

}  // namespace
}  // namespace shell
