// Channels: ordered streams of messages from a service to the page.
//
// A service pushes messages from any thread; the page is told that messages
// wait and takes them, in order, through the shell's channel-data command.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "shell/core/handle.h"

namespace shell {

class ChannelStore : public std::enable_shared_from_this<ChannelStore> {
 public:
  void push(std::uint64_t channel, nlohmann::json message, const WeakRef<WebKitWebView>& page);
  // Every message queued for the channel, oldest first; the queue is emptied.
  nlohmann::json take(std::uint64_t channel);
  // Runs `then` on the main thread once the page has taken every message
  // queued on the channel so far, after the page's copy of them has left.
  void after_taken(std::uint64_t channel, std::function<void()> then);

 private:
  std::mutex lock_;
  std::map<std::uint64_t, std::vector<nlohmann::json>> queues_;
  std::map<std::uint64_t, std::vector<std::function<void()>>> waiting_;
};

// The page's end of one channel, as a service receives it in its arguments.
class Channel {
 public:
  static std::optional<Channel> from_argument(const nlohmann::json& argument,
                                              std::shared_ptr<ChannelStore> store,
                                              WebKitWebView* page);
  std::uint64_t id() const { return id_; }
  void send(nlohmann::json message) const { store_->push(id_, std::move(message), page_); }
  // Runs `then` on the main thread once the page has every message sent so
  // far: an answer that follows a stream of messages reaches the page after them.
  void after_delivery(std::function<void()> then) const {
    store_->after_taken(id_, std::move(then));
  }

 private:
  Channel(std::uint64_t id, std::shared_ptr<ChannelStore> store, WebKitWebView* page)
      : id_(id), store_(std::move(store)), page_(page) {}
  std::uint64_t id_;
  std::shared_ptr<ChannelStore> store_;
  WeakRef<WebKitWebView> page_;
};

}  // namespace shell
