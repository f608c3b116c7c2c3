// Large answers do not travel inside a script-message reply: the shell holds
// their bytes and the reply carries a one-time handle, with which the page's
// bridge reads them from the program's own URI scheme as a stream, as the web
// view reads any fetch. The bytes are copied once, into the web process.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/handle.h"

namespace shell {

using HeldBytes = Owned<GBytes, g_bytes_unref>;

// The path under which the scheme serves a held answer: the prefix, then the handle.
inline constexpr std::string_view kAnswerPathPrefix = "/__quenby_answer__/";

// Holds answers until the page takes them. A handle is 128 random bits, is
// served once, only to the web view whose page the answer is for, and lapses
// after kMaxAge, when the page's document goes, or when more than kMaxHeld
// answers or kMaxHeldBytes are waiting (the oldest go first).
class AnswerPickup {
 public:
  static constexpr std::size_t kMaxHeld = 64;
  static constexpr std::size_t kMaxHeldBytes = std::size_t{1} << 30;
  static constexpr std::chrono::seconds kMaxAge{30};

  struct Answer {
    HeldBytes bytes;
    const char* content_type;
  };

  AnswerPickup() = default;
  AnswerPickup(const AnswerPickup&) = delete;
  AnswerPickup& operator=(const AnswerPickup&) = delete;
  ~AnswerPickup();

  // Holds `bytes` for the page in `view`; the handle to read them by.
  std::string hold(const WebKitWebView* view, HeldBytes bytes, const char* content_type);
  // The answer for `handle`, given up by the pickup, when it is held for `view`.
  std::optional<Answer> take(const WebKitWebView* view, std::string_view handle);
  // Lets every answer held for `view` go: its document is gone.
  void forget(const WebKitWebView* view);
  std::size_t held() const { return held_.size(); }

 private:
  struct Entry {
    std::string handle;
    const WebKitWebView* view;  // compared, never followed
    std::chrono::steady_clock::time_point held_at;
    Answer answer;
  };
  void drop_lapsed();
  void drop_oldest();
  void sweep_later();
  std::deque<Entry> held_;
  std::size_t held_bytes_ = 0;
  guint sweep_source_ = 0;  // lets lapsed answers go while the page makes no call
};

}  // namespace shell
