/*
 * Checks the CommandRouter, which takes each invocation and answers it through its responder.
 * Names of the form plugin:<service>|<command> go to added services, a command handler set on the
 * router can take other names, an access check can refuse calls, and channel-data calls are served
 * out of a shared ChannelStore. Each test builds a call with make_call, routes it, and reads what
 * the responder delivered into a Seen. The Responder test covers the other half of the contract: a
 * responder answers once, and one destroyed without an answer sends an error.
 */
#include "shell/ipc/router.h"

#include <gtest/gtest.h>

#include "shell/ipc/transport.h"
#include "shell/services/service.h"

namespace shell {
namespace {

// answered tells a call that got an answer apart from one that got none, which error and value
// alone cannot show.
struct Seen {
  std::optional<std::string> error;
  nlohmann::json value;
  bool answered = false;
};

// The responder holds seen by reference, so seen must outlive the answer; only a JSON answer is
// copied into value, and any other kind leaves it null.
Invocation make_call(std::string command, Seen& seen,
                     nlohmann::json args = nlohmann::json::object()) {
  Invocation call;
  call.command = std::move(command);
  call.payload = std::move(args);
  call.responder = Responder([&seen](Answer a) {
    seen.answered = true;
    seen.error = a.error;
    if (auto* v = std::get_if<nlohmann::json>(&a.value)) seen.value = *v;
  });
  return call;
}

// runs counts how often say really ran, so tests can show that refused or misrouted calls never
// reached it; throw shows that a thrown exception comes back as an error answer carrying its
// message.
class EchoService : public Service {
 public:
  EchoService() : Service("echo") {
    add_command("say", [this](Invocation& call) {
      ++runs;
      call.responder.resolve(std::get<nlohmann::json>(call.payload));
    });
    add_command("throw", [](Invocation&) -> void { throw std::runtime_error("it broke"); });
  }
  int runs = 0;
};

class Router : public ::testing::Test {
 protected:
  // channels_ is shared with router_, so messages pushed into it reach channel-data calls; echo_
  // is built after router_ and added in the body, once every member exists.
  Router() : channels_(std::make_shared<ChannelStore>()), router_(channels_) {
    router_.add_target(echo_);
    // Returning false declines the call so that routing goes on; only the exact name own is taken
    // here.
    router_.set_command_handler([this](Invocation& call) {
      if (call.command != "own") return false;
      ++own_runs_;
      call.responder.resolve("own answer");
      return true;
    });
  }
  // Every routed call must be answered before route returns, since none of these commands defers
  // its answer.
  Seen route(std::string command, nlohmann::json args = nlohmann::json::object()) {
    Seen seen;
    router_.route(make_call(std::move(command), seen, std::move(args)));
    EXPECT_TRUE(seen.answered);
    return seen;
  }

  std::shared_ptr<ChannelStore> channels_;
  CommandRouter router_;
  EchoService echo_;
  int own_runs_ = 0;
};

TEST_F(Router, SendsEachNameWhereItBelongs) {
  struct Case {
    const char* command;
    std::optional<std::string> error;
  };
  // Service and command names match case-sensitively, and the plugin: prefix is required; a bare
  // or empty service name is reported as not found.
  const Case cases[] = {
      {"plugin:echo|say", std::nullopt},
      {"own", std::nullopt},
      {"plugin:echo|nothing", "Command plugin:echo|nothing not found"},
      {"plugin:echo", "Command plugin:echo not found"},
      {"plugin:other|say", "Command plugin:other|say not found"},
      {"plugin:|say", "Command plugin:|say not found"},
      {"plugin:Echo|say", "Command plugin:Echo|say not found"},
      {"Own", "Command Own not found"},
      {"echo|say", "Command echo|say not found"},
      {"plugin:echo|throw", "it broke"},
  };
  for (const auto& c : cases) EXPECT_EQ(route(c.command).error, c.error) << c.command;
  // Across all cases say ran once and own ran once: only their exact names reached them.
  EXPECT_EQ(echo_.runs, 1);
  EXPECT_EQ(own_runs_, 1);
}

TEST_F(Router, SplitsAtTheFirstBarAfterThePrefix) {
  // "plugin:echo|say|x" names the command "say|x" of "echo", which it does not have.
  EXPECT_EQ(route("plugin:echo|say|x").error, "Command plugin:echo|say|x not found");
  EXPECT_EQ(route("plugin:echo|say", {{"k", 1}}).value, (nlohmann::json{{"k", 1}}));
}

TEST_F(Router, TheAccessCheckRunsBeforeAnyService) {
  std::vector<std::string> checked;
  // Refuses every call it sees and records each command it was asked about.
  router_.set_access_check([&](Invocation& call) -> std::optional<std::string> {
    checked.push_back(call.command);
    return "Command " + call.command + " not allowed by ACL";
  });
  EXPECT_EQ(route("plugin:echo|say").error, "Command plugin:echo|say not allowed by ACL");
  EXPECT_EQ(route(std::string(kChannelDataCommand), {{"channel", 1}}).error,
            "Command " + std::string(kChannelDataCommand) + " not allowed by ACL");
  // own is answered even under a check that refuses everything, and it never reaches the check, as
  // checked shows.
  EXPECT_EQ(route("own").value, "own answer");
  EXPECT_EQ(echo_.runs, 0);
  EXPECT_EQ(checked,
            (std::vector<std::string>{"plugin:echo|say", std::string(kChannelDataCommand)}));
}

TEST_F(Router, ChannelDataComesOutOfTheCallingPagesChannelsInOrderAndOnce) {
  channels_->open_document("main", {});
  channels_->open_document("other", {});
  // Messages queue per page and channel number; every take below comes from the page labelled
  // main.
  channels_->push(channels_->address("main", 7), "first");
  channels_->push(channels_->address("main", 7), {{"second", 2}});
  channels_->push(channels_->address("main", 8), "other channel");
  channels_->push(channels_->address("other", 7), "other page");
  const auto take = [&](nlohmann::json args) {
    Seen seen;
    auto call = make_call(std::string(kChannelDataCommand), seen, std::move(args));
    call.webview_label = "main";
    router_.route(std::move(call));
    EXPECT_TRUE(seen.answered);
    return seen;
  };
  const auto taken = [](nlohmann::json messages) {
    return nlohmann::json{{"messages", std::move(messages)}, {"dropped", 0}};
  };
  // The first take drains channel 7 in push order and the second finds it empty, so each message
  // is handed out once.
  EXPECT_EQ(take({{"channel", 7}}).value, taken({"first", {{"second", 2}}}));
  EXPECT_EQ(take({{"channel", 7}}).value, taken(nlohmann::json::array()));
  EXPECT_EQ(take({{"channel", 8}}).value, taken({"other channel"}));
  // A channel given as a string, or no channel at all, gives an error instead of a lookup.
  EXPECT_TRUE(take({{"channel", "8"}}).error);
  EXPECT_TRUE(take(nlohmann::json::object()).error);
  EXPECT_EQ(channels_->queued_messages(), 1u);  // the other page's
}

TEST(Responder, AnswersExactlyOnce) {
  int answers = 0;
  std::optional<std::string> last_error;
  {
    Responder r([&](Answer a) {
      ++answers;
      last_error = a.error;
    });
    r.resolve(1);
    // The reject after a resolve is ignored: the count stays at 1 and no error is recorded.
    r.reject("too late");
  }
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(last_error);
  {
    // A responder dropped without an answer still calls back exactly once, with the fixed error
    // text.
    Responder r([&](Answer a) {
      ++answers;
      last_error = a.error;
    });
  }
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(last_error, "The call ended without an answer");
}

}  // namespace
}  // namespace shell
