/*
 * Keeps, for each page, a document id and per-channel queues of JSON messages for the page to
 * take, all behind one mutex. push queues a message and calls the document's wake function once
 * per round. take, or take_batch followed by delivered, hands out the batch and ends the queue.
 * Callbacks given to after_taken wait until their queue ends or its document is replaced or
 * closed, and are then posted to the main thread. Wake functions and callbacks are called only
 * after the mutex is released.
 */
#include "shell/ipc/channels.h"

#include <charconv>

#include "shell/core/main_thread.h"
#include "shell/ipc/transport.h"

namespace shell {

void ChannelStore::open_document(const std::string& page, Wake wake) {
  std::map<std::uint64_t, Waiting> ended;
  {
    std::lock_guard guard(lock_);
    // operator[] creates the page on its first open; each open gets a fresh id from
    // next_document_, so addresses made for the old document no longer match in push or
    // find_queue.
    Document& document = pages_[page];
    // Callbacks still waiting on the old document's queues are collected here and posted once the
    // lock is released.
    ended = std::move(document.waiting);
    document = Document{next_document_++, std::move(wake), {}, {}};
  }
  run_later(std::move(ended));
}

void ChannelStore::close_page(std::string_view page) {
  std::map<std::uint64_t, Waiting> ended;
  {
    std::lock_guard guard(lock_);
    if (auto it = pages_.find(page); it != pages_.end()) {
      ended = std::move(it->second.waiting);
      pages_.erase(it);
    }
  }
  run_later(std::move(ended));
}

ChannelAddress ChannelStore::address(std::string_view page, std::uint64_t channel) const {
  std::lock_guard guard(lock_);
  const auto it = pages_.find(page);
  // An address carries the id of the page's current document, or 0 when the page is unknown.
  return {std::string(page), it == pages_.end() ? 0 : it->second.id, channel};
}

bool ChannelStore::push(const ChannelAddress& address, nlohmann::json message) {
  Wake wake;
  {
    std::lock_guard guard(lock_);
    const auto it = pages_.find(address.page);
    if (it == pages_.end() || it->second.id != address.document) return false;
    Queue& queue = it->second.queues[address.channel];
    // At kQueueLimit the oldest message gives way, and dropped counts the losses for the next
    // batch.
    if (queue.messages.size() >= kQueueLimit) {
      queue.messages.pop_front();
      ++queue.dropped;
    }
    queue.messages.push_back(std::move(message));
    // Only the first message after the queue was created wakes the page; woken stays set until
    // end_queue erases the queue.
    if (!queue.woken) {
      queue.woken = true;
      wake = it->second.wake;
    }
  }
  if (wake) wake(address);
  return true;
}

ChannelStore::Queue* ChannelStore::find_queue(std::string_view page,
                                              std::optional<std::uint64_t> document,
                                              std::uint64_t channel) {
  const auto p = pages_.find(page);
  // With no document given, the page's current document matches.
  if (p == pages_.end() || (document && p->second.id != *document)) return nullptr;
  const auto q = p->second.queues.find(channel);
  return q == p->second.queues.end() ? nullptr : &q->second;
}

ChannelStore::Waiting ChannelStore::end_queue(std::string_view page, std::uint64_t channel) {
  // Callers find the queue first, so the page exists here.
  Document& document = pages_.find(page)->second;
  document.queues.erase(channel);
  Waiting waiting;
  if (auto w = document.waiting.find(channel); w != document.waiting.end()) {
    waiting = std::move(w->second);
    document.waiting.erase(w);
  }
  return waiting;
}

nlohmann::json ChannelStore::batch_of(Queue& queue) {
  nlohmann::json messages = nlohmann::json::array();
  for (auto& message : queue.messages) messages.push_back(std::move(message));
  // The batch has the shape {"messages": [...], "dropped": n}, and the queue is left empty with
  // its count reset.
  nlohmann::json batch = {{"messages", std::move(messages)}, {"dropped", queue.dropped}};
  queue.messages.clear();
  queue.dropped = 0;
  return batch;
}

nlohmann::json ChannelStore::take_batch(const ChannelAddress& address) {
  std::lock_guard guard(lock_);
  Queue* queue = find_queue(address.page, address.document, address.channel);
  Queue empty;
  // A missing queue gives an empty batch with dropped 0; the queue is not ended here.
  return batch_of(queue ? *queue : empty);
}

bool ChannelStore::delivered(const ChannelAddress& address) {
  Waiting waiting;
  {
    std::lock_guard guard(lock_);
    Queue* queue = find_queue(address.page, address.document, address.channel);
    if (!queue) return false;
    // Messages that arrived since the last batch keep the queue open, so true tells the caller
    // that more are waiting. Otherwise the queue ends and its callbacks are posted.
    if (!queue->messages.empty()) return true;
    waiting = end_queue(address.page, address.channel);
  }
  run_later(std::move(waiting));
  return false;
}

nlohmann::json ChannelStore::take(std::string_view page, std::uint64_t channel) {
  nlohmann::json batch;
  Waiting waiting;
  {
    std::lock_guard guard(lock_);
    Queue* queue = find_queue(page, std::nullopt, channel);
    Queue empty;
    batch = batch_of(queue ? *queue : empty);
    // The next message wakes the page again.
    if (queue) waiting = end_queue(page, channel);
  }
  run_later(std::move(waiting));
  return batch;
}

void ChannelStore::after_taken(const ChannelAddress& address, std::function<void()> then) {
  {
    std::lock_guard guard(lock_);
    if (find_queue(address.page, address.document, address.channel)) {
      // While the queue exists, the callback waits for it to end; with no queue it is posted at
      // once.
      pages_.find(address.page)->second.waiting[address.channel].push_back(std::move(then));
      return;
    }
  }
  run_on_main_thread_later(std::move(then));
}

void ChannelStore::run_later(Waiting waiting) {
  // Later, never at once: the answer of the running call (the page's take of
  // its messages) leaves first.
  for (auto& then : waiting) run_on_main_thread_later(std::move(then));
}

void ChannelStore::run_later(std::map<std::uint64_t, Waiting> waiting) {
  for (auto& [channel, list] : waiting) run_later(std::move(list));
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
  // Only the prefix followed by decimal digits and nothing else passes; an empty id, a sign,
  // trailing text or a value past the uint64 maximum gives nullopt.
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  auto address = store->address(page, id);
  return Channel(std::move(address), std::move(store));
}

}  // namespace shell
