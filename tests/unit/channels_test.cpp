// The channel store: queues bounded while the page does not take its
// messages, and gone with the document that opened them.
#include "shell/ipc/channels.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <thread>
#include <vector>

#include "shell/core/handle.h"
#include "shell/ipc/page_channels.h"
#include "shell/ipc/transport.h"

namespace shell {
namespace {

using nlohmann::json;

// Builds the value that take and take_batch are compared against: the queued messages in order,
// plus how many were dropped since the last take (0 unless given). For example, taken({"a"}) gives
// {"messages":["a"],"dropped":0}.
json taken(json messages, std::uint64_t dropped = 0) {
  return {{"messages", std::move(messages)}, {"dropped", dropped}};
}

// Each test gets its own store, in which page "main" already has a document; wakes_ records, in
// order, the channel number of every wake the store asks for.
class Channels : public ::testing::Test {
 protected:
  Channels() {
    // A channel can send only once its page has a document, so every test starts with one open.
    // The callback keeps only channel.channel, so tests compare wakes by number alone.
    store_->open_document(
        "main", [this](const ChannelAddress& channel) { wakes_.push_back(channel.channel); });
  }
  Channel channel(std::uint64_t id, std::string_view page = "main") {
    // Builds the argument form the shell hands out (kChannelArgumentPrefix followed by the decimal
    // id) and dereferences the result without checking it, so only ids that parse may be passed.
    return *Channel::from_argument(std::string(kChannelArgumentPrefix) + std::to_string(id), store_,
                                   page);
  }

  std::shared_ptr<ChannelStore> store_ = std::make_shared<ChannelStore>();
  std::vector<std::uint64_t> wakes_;
};

TEST_F(Channels, AChannelThePageDoesNotDrainKeepsItsNewestMessagesAndCountsTheRest) {
  const auto events = channel(1);
  // With 100 times the limit sent, the queue keeps only the newest kQueueLimit. With a limit of L,
  // the take returns messages 99·L through 100·L−1 and reports dropped = 99·L.
  const std::size_t sent = ChannelStore::kQueueLimit * 100;
  // Every send returns true even while old messages are being dropped, so a sender never learns of
  // the loss.
  for (std::size_t n = 0; n < sent; ++n) ASSERT_TRUE(events.send(n));
  EXPECT_EQ(store_->queued_messages(), ChannelStore::kQueueLimit);

  json newest = json::array();
  for (std::size_t n = sent - ChannelStore::kQueueLimit; n < sent; ++n) newest.push_back(n);
  EXPECT_EQ(store_->take("main", 1), taken(newest, sent - ChannelStore::kQueueLimit));
  // Once taken, the count starts again.
  events.send("after");
  EXPECT_EQ(store_->take("main", 1), taken({"after"}));
  // A take with nothing queued is not an error: it gives an empty array and dropped 0.
  EXPECT_EQ(store_->take("main", 1), taken(json::array()));
}

TEST_F(Channels, OneBatchPerChannelIsOnItsWayAtATime) {
  const auto first = channel(1);
  const auto second = channel(2);
  const auto address = store_->address("main", 1);
  first.send("a");
  first.send("b");
  second.send("c");
  // Two sends on channel 1 brought one wake, and channel 2 brought its own. A wake is asked for
  // only when a channel goes from nothing pending to something pending.
  EXPECT_EQ(wakes_, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(store_->take_batch(address), taken({"a", "b"}));
  // Until the page has handled the batch, what comes waits for the next.
  first.send("d");
  first.send("e");
  EXPECT_EQ(wakes_, (std::vector<std::uint64_t>{1, 2}));
  // Going by these expectations, delivered returns true when messages arrived while the batch was
  // on its way, and no new wake is asked for; the caller takes them directly with take_batch.
  EXPECT_TRUE(store_->delivered(address));
  EXPECT_EQ(store_->take_batch(address), taken({"d", "e"}));
  // With nothing left waiting, delivered returns false, so the next send on this channel must wake
  // the page again.
  EXPECT_FALSE(store_->delivered(address));
  // Handled and nothing waiting: the next message wakes the page again.
  first.send("f");
  EXPECT_EQ(wakes_, (std::vector<std::uint64_t>{1, 2, 1}));
  // A page that asks itself gets the same batch, and the next message wakes it.
  EXPECT_EQ(store_->take("main", 1), taken({"f"}));
  first.send("g");
  EXPECT_EQ(wakes_, (std::vector<std::uint64_t>{1, 2, 1, 1}));
  // Channel 2's "c" stayed queued through all of channel 1's batches: each channel has its own
  // batch.
  EXPECT_EQ(store_->take("main", 2), taken({"c"}));
}

TEST_F(Channels, WhatWaitsForTheMessagesRunsOnceThePageHasHandledThem) {
  const auto events = channel(1);
  const auto address = store_->address("main", 1);
  std::vector<std::string> ran;
  const auto run_pending = [] {
    // Runs every ready source of the default GLib main context without blocking; after_delivery
    // callbacks run only from there, never inline.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  };
  events.send("Started");
  events.send("Finished");
  events.after_delivery([&] { ran.push_back("answer"); });
  EXPECT_EQ(store_->take_batch(address), taken({"Started", "Finished"}));
  run_pending();
  // The batch was taken but not yet acknowledged with delivered, so the callback must still be
  // waiting.
  EXPECT_EQ(ran, std::vector<std::string>{}) << "ran while the batch was on its way";
  EXPECT_FALSE(store_->delivered(address));
  run_pending();
  EXPECT_EQ(ran, std::vector<std::string>{"answer"});

  // Nothing waiting: soon. A document that ends: at its end.
  events.after_delivery([&] { ran.push_back("at once"); });
  events.send("queued");
  events.after_delivery([&] { ran.push_back("ended"); });
  // Opening a new document for "main" ends the old one, with no wake callback. A callback still
  // waiting for a queued message then runs, after "at once", which had nothing to wait for.
  store_->open_document("main", {});
  run_pending();
  EXPECT_EQ(ran, (std::vector<std::string>{"answer", "at once", "ended"}));
}

TEST_F(Channels, ABatchOfAnEndedDocumentIsEmpty) {
  const auto events = channel(1);
  const auto address = store_->address("main", 1);
  events.send("a");
  // address still names the ended document, so the batch it asks for is empty, even though channel
  // 1 of the new document holds a message.
  store_->open_document("main", {});
  channel(1).send("for the new document");
  EXPECT_EQ(store_->take_batch(address), taken(json::array()));
  EXPECT_FALSE(store_->delivered(address));
  EXPECT_EQ(store_->take("main", 1), taken({"for the new document"}));
}

TEST_F(Channels, ANewDocumentOrAClosedPageEndsTheChannelsOfTheOldOne) {
  struct Case {
    const char* what;
    std::function<void(ChannelStore&)> end;
  };
  const Case cases[] = {
      {"reload", [](ChannelStore& s) { s.open_document("main", {}); }},
      {"view destroyed", [](ChannelStore& s) { s.close_page("main"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reopened at the start of each case, so the second case starts with a live "main" document.
    store_->open_document("main", {});
    const auto old_events = channel(1);
    const auto other_page = channel(1, "other");
    store_->open_document("other", {});
    const auto other_events = channel(1, "other");
    old_events.send("queued before");
    other_events.send("stays");

    c.end(*store_);
    EXPECT_FALSE(old_events.send("after the end"));
    EXPECT_FALSE(other_page.send("opened before the other page had a document"));
    // The page's next document numbers its channels from 1 again: nothing of
    // the old one reaches it.
    store_->open_document("main", {});
    EXPECT_EQ(store_->take("main", 1), taken(json::array()));
    // Only "stays" remains: the old document's queued message went with it.
    EXPECT_EQ(store_->queued_messages(), 1u);
    EXPECT_EQ(store_->take("other", 1), taken({"stays"}));
  }
}

TEST_F(Channels, EachSendersOrderHoldsAcrossThreads) {
  const auto events = channel(1);
  constexpr int kThreads = 4;
  constexpr int kEach = ChannelStore::kQueueLimit / kThreads;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int n = 0; n < kEach; ++n) events.send({{"thread", t}, {"n", n}});
    });
  }
  for (auto& s : senders) s.join();
  const json messages = store_->take("main", 1)["messages"];
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  // next[t] is the n expected next from thread t. Messages from different threads may interleave,
  // but each thread's own must arrive 0, 1, 2, and so on.
  for (const auto& m : messages) EXPECT_EQ(m["n"], next[m["thread"].get<int>()]++);
}

TEST(ChannelArgument, ReadsOnlyTheShellsChannelForm) {
  auto store = std::make_shared<ChannelStore>();
  EXPECT_EQ(Channel::from_argument(std::string(kChannelArgumentPrefix) + "42", store, "main")->id(),
            42u);
  // Rejected in turn: a non-string, the prefix with no digits, trailing junk, a minus sign, and
  // digits without the prefix.
  for (const json& arg :
       {json(42), json(kChannelArgumentPrefix), json(std::string(kChannelArgumentPrefix) + "4x"),
        json(std::string(kChannelArgumentPrefix) + "-1"), json("42")}) {
    EXPECT_FALSE(Channel::from_argument(arg, store, "main")) << arg.dump();
  }
}

// The web view's documents, through a real view.
class PageChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "these tests need a display";
    window_ = gtk_offscreen_window_new();
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Ties the store's page "main" to this view, so loads and the view's destruction open and end
    // its documents.
    carry_page_channels(store_, "main", view_);
  }
  void TearDown() override {
    // window_ is null when a test has already destroyed the window, so it is not destroyed twice.
    if (window_) gtk_widget_destroy(window_);
  }
  // Loads a document and runs the loop until it has finished loading.
  void load(const char* html) {
    bool finished = false;
    const auto id = g_signal_connect(
        view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer done) {
          if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
        }),
        &finished);
    webkit_web_view_load_html(view_, html, "quenby://localhost/");
    // Waits at most 20 seconds of monotonic time; each iteration blocks until some source is
    // ready.
    const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!finished && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    // Disconnected before returning, because the handler writes through a pointer to the local
    // finished.
    g_signal_handler_disconnect(view_, id);
    ASSERT_TRUE(finished) << "the document did not load";
  }
  Channel channel(std::uint64_t id) {
    return *Channel::from_argument(std::string(kChannelArgumentPrefix) + std::to_string(id), store_,
                                   "main");
  }

  std::shared_ptr<ChannelStore> store_ = std::make_shared<ChannelStore>();
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

TEST_F(PageChannels, EveryLoadedDocumentGetsFreshChannelsAndTheViewsEndEndsThem) {
  load("<p>first</p>");
  const auto first = channel(1);
  ASSERT_TRUE(first.send("for the first document"));

  load("<p>second</p>");
  EXPECT_FALSE(first.send("after the reload"));
  // The reload dropped the message queued for the first document.
  EXPECT_EQ(store_->queued_messages(), 0u);
  const auto second = channel(1);
  EXPECT_TRUE(second.send("for the second document"));

  // exchange clears window_ so TearDown skips it; destroying the window destroys the view, which
  // closes the page.
  gtk_widget_destroy(std::exchange(window_, nullptr));
  EXPECT_FALSE(second.send("after the view is gone"));
  EXPECT_EQ(store_->queued_messages(), 0u);
}

}  // namespace
}  // namespace shell
