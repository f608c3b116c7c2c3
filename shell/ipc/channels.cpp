#include "shell/ipc/channels.h"

#include <charconv>
#include <string>

#include "shell/core/main_thread.h"
#include "shell/ipc/transport.h"

namespace shell {

void ChannelStore::push(std::uint64_t channel, nlohmann::json message,
                        const WeakRef<WebKitWebView>& page) {
  {
    std::lock_guard guard(lock_);
    queues_[channel].push_back(std::move(message));
  }
  run_on_main_thread([page, channel] {
    auto view = page.lock();
    if (!view) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "id", "d", static_cast<double>(channel));
    const std::string body = std::string("window.") + kPageIpcObject + ".drain(id);";
    webkit_web_view_call_async_javascript_function(view.get(), body.c_str(), -1,
                                                   g_variant_dict_end(&args), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
  });
}

nlohmann::json ChannelStore::take(std::uint64_t channel) {
  std::vector<nlohmann::json> messages;
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard guard(lock_);
    if (auto it = queues_.find(channel); it != queues_.end()) {
      messages = std::move(it->second);
      queues_.erase(it);
    }
    if (auto it = waiting_.find(channel); it != waiting_.end()) {
      waiting = std::move(it->second);
      waiting_.erase(it);
    }
  }
  for (auto& then : waiting) run_on_main_thread_later(std::move(then));
  return nlohmann::json(std::move(messages));
}

void ChannelStore::after_taken(std::uint64_t channel, std::function<void()> then) {
  {
    std::lock_guard guard(lock_);
    if (queues_.contains(channel)) {
      waiting_[channel].push_back(std::move(then));
      return;
    }
  }
  run_on_main_thread_later(std::move(then));
}

std::optional<Channel> Channel::from_argument(const nlohmann::json& argument,
                                              std::shared_ptr<ChannelStore> store,
                                              WebKitWebView* page) {
  if (!argument.is_string()) return std::nullopt;
  const auto& text = argument.get_ref<const std::string&>();
  const std::string_view prefix = kChannelArgumentPrefix;
  if (!text.starts_with(prefix)) return std::nullopt;
  std::uint64_t id = 0;
  const char* first = text.data() + prefix.size();
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, id);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return Channel(id, std::move(store), page);
}

}  // namespace shell
