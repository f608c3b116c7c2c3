// Channels: ordered streams of messages from a service to the page.
//
// A service pushes messages from any thread. When a channel has messages
// waiting, the page's side is woken: it takes them as one batch, hands them to
// the page, and says when the page has handled them; messages that came
// meanwhile then go as the next batch. So at most one batch per channel is on
// its way, however fast the service pushes.
//
// Channels belong to one document of one page: when the page loads another
// document (a reload) or its web view is destroyed, its channels end and their
// queues go, so a service streaming into a page that is gone holds nothing.
// While the page does not take its messages, a channel keeps the newest
// kQueueLimit of them: the oldest go first, and the page is told how many went.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// One channel of one document of one page.
struct ChannelAddress {
  std::string page;            // the web view's label
  std::uint64_t document = 0;  // which of the page's documents; 0 names none
  std::uint64_t channel = 0;   // the page's own number for the channel
};

class ChannelStore {
 public:
  // Drop-oldest keeps the end of every stream (the latest change of a watched
  // file, a download's "Finished") when a page falls behind; a stream that
  // stopped instead would lose exactly those.
  static constexpr std::size_t kQueueLimit = 1024;

  // Tells the page's side that `channel` has messages waiting. Called on the
  // pushing thread, once; again only after `delivered` or `take`.
  using Wake = std::function<void(const ChannelAddress& channel)>;

  // The page `page` shows a new document: the channels of the one before end.
  void open_document(const std::string& page, Wake wake);
  // The page is gone: its channels end.
  void close_page(std::string_view page);

  // The channel `channel` of the page's current document.
  ChannelAddress address(std::string_view page, std::uint64_t channel) const;

  // Queues the message; false, dropping it, once the channel's document has ended.
  bool push(const ChannelAddress& address, nlohmann::json message);

  // A woken channel's batch, {"messages": [...], "dropped": n}: every message
  // queued, oldest first, and how many were dropped before these. The channel
  // stays awake until `delivered`.
  nlohmann::json take_batch(const ChannelAddress& address);
  // The page has handled the batch. True when more messages came meanwhile:
  // take and hand on the next batch.
  bool delivered(const ChannelAddress& address);

  // For a page that asks for its messages itself (the channel-data command):
  // the batch of the channel of its current document.
  nlohmann::json take(std::string_view page, std::uint64_t channel);
  // Runs `then` on the main thread once the channel has no message left for
  // the page: every one handled by the page (or taken by it, after the page's
  // copy has left), or the channel ended. Soon when none waits.
  void after_taken(const ChannelAddress& address, std::function<void()> then);

  // Messages waiting in every channel of every page (for tests and benchmarks).
  std::size_t queued_messages() const;

 private:
  struct Queue {
    std::deque<nlohmann::json> messages;
    std::uint64_t dropped = 0;
    bool woken = false;
  };
  using Waiting = std::vector<std::function<void()>>;
  struct Document {
    std::uint64_t id = 0;
    Wake wake;
    std::map<std::uint64_t, Queue> queues;
    std::map<std::uint64_t, Waiting> waiting;  // for `after_taken`, by channel
  };
  static void run_later(Waiting waiting);
  static void run_later(std::map<std::uint64_t, Waiting> waiting);

  // With `lock_` held. No document: the page's current one.
  Queue* find_queue(std::string_view page, std::optional<std::uint64_t> document,
                    std::uint64_t channel);
  static nlohmann::json batch_of(Queue& queue);
  // The channel has nothing left for the page: what waited for that may run.
  Waiting end_queue(std::string_view page, std::uint64_t channel);

  mutable std::mutex lock_;
  std::map<std::string, Document, std::less<>> pages_;
  std::uint64_t next_document_ = 1;
};

// The page's end of one channel, as a service receives it in its arguments.
class Channel {
 public:
  // The channel that `argument` ("__quenby_channel__:<id>") names in the page's
  // current document, or nothing when the argument is not of that form.
  static std::optional<Channel> from_argument(const nlohmann::json& argument,
                                              std::shared_ptr<ChannelStore> store,
                                              std::string_view page);
  std::uint64_t id() const { return address_.channel; }
  // From any thread, in order. False once the page that opened the channel has
  // gone or shows another document: nobody will read this or any later message.
  bool send(nlohmann::json message) const { return store_->push(address_, std::move(message)); }
  // Runs `then` on the main thread once the page has every message sent so
  // far: an answer that follows a stream of messages reaches the page after them.
  void after_delivery(std::function<void()> then) const {
    store_->after_taken(address_, std::move(then));
  }

 private:
  Channel(ChannelAddress address, std::shared_ptr<ChannelStore> store)
      : address_(std::move(address)), store_(std::move(store)) {}
  ChannelAddress address_;
  std::shared_ptr<ChannelStore> store_;
};

}  // namespace shell
