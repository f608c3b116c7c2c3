#include "shell/ipc/channels.h"

#include <charconv>

#include "shell/ipc/transport.h"

namespace shell {

void ChannelStore::open_document(const std::string& page, Wake wake) {
  std::lock_guard guard(lock_);
  pages_[page] = Document{next_document_++, std::move(wake), {}};
}

void ChannelStore::close_page(std::string_view page) {
  std::lock_guard guard(lock_);
  if (auto it = pages_.find(page); it != pages_.end()) pages_.erase(it);
}

ChannelAddress ChannelStore::address(std::string_view page, std::uint64_t channel) const {
  std::lock_guard guard(lock_);
  const auto it = pages_.find(page);
  return {std::string(page), it == pages_.end() ? 0 : it->second.id, channel};
}

bool ChannelStore::push(const ChannelAddress& address, nlohmann::json message) {
  Wake wake;
  {
    std::lock_guard guard(lock_);
    const auto it = pages_.find(address.page);
    if (it == pages_.end() || it->second.id != address.document) return false;
    Queue& queue = it->second.queues[address.channel];
    if (queue.messages.size() >= kQueueLimit) {
      queue.messages.pop_front();
      ++queue.dropped;
    }
    queue.messages.push_back(std::move(message));
    if (!queue.woken) {
      queue.woken = true;
      wake = it->second.wake;
    }
  }
  if (wake) wake(address.channel);
  return true;
}

nlohmann::json ChannelStore::take(std::string_view page, std::uint64_t channel) {
  Queue queue;
  {
    std::lock_guard guard(lock_);
    if (auto p = pages_.find(page); p != pages_.end()) {
      if (auto q = p->second.queues.find(channel); q != p->second.queues.end()) {
        queue = std::move(q->second);
        p->second.queues.erase(q);
      }
    }
  }
  nlohmann::json messages = nlohmann::json::array();
  for (auto& message : queue.messages) messages.push_back(std::move(message));
  return {{"messages", std::move(messages)}, {"dropped", queue.dropped}};
}

std::size_t ChannelStore::queued_messages() const {
  std::lock_guard guard(lock_);
  std::size_t count = 0;
  for (const auto& [page, document] : pages_) {
    for (const auto& [channel, queue] : document.queues) count += queue.messages.size();
  }
  return count;
}

std::optional<Channel> Channel::from_argument(const nlohmann::json& argument,
                                              std::shared_ptr<ChannelStore> store,
                                              std::string_view page) {
  if (!argument.is_string()) return std::nullopt;
  const auto& text = argument.get_ref<const std::string&>();
  const std::string_view prefix = kChannelArgumentPrefix;
  if (!text.starts_with(prefix)) return std::nullopt;
  std::uint64_t id = 0;
  const char* first = text.data() + prefix.size();
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, id);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  auto address = store->address(page, id);
  return Channel(std::move(address), std::move(store));
}

}  // namespace shell
