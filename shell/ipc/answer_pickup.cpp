/*
 * Keeps held answers in a deque in the order they arrived, so the oldest, and so the first to
 * lapse, sits at the front. hold evicts from the front to stay within the count and byte limits,
 * take hands an entry out once, and a one-second GLib timer drops lapsed entries while any remain.
 * held_bytes_ is the sum of the GBytes sizes, and every removal subtracts its entry's size.
 */
#include "shell/ipc/answer_pickup.h"

#include <sys/random.h>

#include <algorithm>
#include <array>

namespace shell {
namespace {

std::string random_handle() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // Short reads are added up and failed calls are retried until all 16 bytes are filled; these
  // become 32 lowercase hex digits.
  while (filled < bytes.size()) {
    const auto n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string handle;
  handle.reserve(2 * bytes.size());
  for (unsigned char b : bytes) {
    handle += kDigits[b >> 4];
    handle += kDigits[b & 0xf];
  }
  return handle;
}

std::size_t size_of(const HeldBytes& bytes) {
  return bytes ? g_bytes_get_size(bytes.get()) : 0;
}

}  // namespace

AnswerPickup::~AnswerPickup() {
  // Removing the timer keeps its callback from running on a destroyed pickup.
  if (sweep_source_) g_source_remove(sweep_source_);
}

std::string AnswerPickup::hold(const WebKitWebView* view, HeldBytes bytes,
                               const char* content_type) {
  drop_lapsed();
  const auto size = size_of(bytes);
  // The loop stops once nothing is held, so an answer larger than kMaxHeldBytes is still kept on
  // its own; with 64 held, one is dropped and the new answer becomes the 64th.
  while (!held_.empty() && (held_.size() >= kMaxHeld || held_bytes_ + size > kMaxHeldBytes)) {
    drop_oldest();
  }
  auto handle = random_handle();
  held_bytes_ += size;
  held_.push_back(
      {handle, view, std::chrono::steady_clock::now(), Answer{std::move(bytes), content_type}});
  sweep_later();
  return handle;
}

std::optional<AnswerPickup::Answer> AnswerPickup::take(const WebKitWebView* view,
                                                       std::string_view handle) {
  drop_lapsed();
  const auto it =
      std::find_if(held_.begin(), held_.end(), [&](const Entry& e) { return e.handle == handle; });
  // A handle that is held for another view gives nothing and stays held.
  if (it == held_.end() || it->view != view) return std::nullopt;
  auto answer = std::move(it->answer);
  held_bytes_ -= size_of(answer.bytes);
  held_.erase(it);
  return answer;
}

void AnswerPickup::forget(const WebKitWebView* view) {
  std::erase_if(held_, [&](const Entry& e) {
    if (e.view != view) return false;
    held_bytes_ -= size_of(e.answer.bytes);
    return true;
  });
}

void AnswerPickup::sweep_later() {
  if (sweep_source_) return;
  sweep_source_ = g_timeout_add_seconds(
      1,
      [](gpointer self) -> gboolean {
        auto* pickup = static_cast<AnswerPickup*>(self);
        pickup->drop_lapsed();
        // The timer stops itself when nothing is held and clears sweep_source_, so the next hold
        // starts a new one.
        if (!pickup->held_.empty()) return G_SOURCE_CONTINUE;
        pickup->sweep_source_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

void AnswerPickup::drop_oldest() {
  held_bytes_ -= size_of(held_.front().answer.bytes);
  held_.pop_front();
}

void AnswerPickup::drop_lapsed() {
  const auto oldest = std::chrono::steady_clock::now() - kMaxAge;
  while (!held_.empty() && held_.front().held_at < oldest) drop_oldest();
}

}  // namespace shell
