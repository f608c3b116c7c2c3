/*
 * Checks that AnswerPickup holds answer bytes for a page under a 32-hex-digit handle and hands
 * them back once, and only to that page. It also checks that only kMaxHeld answers are kept, the
 * oldest going first, and that forget drops one page's answers. may_serve_held_answer then decides
 * which requests may fetch them. Pages are only opaque addresses, so no web view is ever created.
 */
#include "shell/ipc/answer_pickup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/assets/asset_scheme.h"

namespace shell {
namespace {

// Views are compared by address only, never followed.
const auto* const kPage = reinterpret_cast<const WebKitWebView*>(0x1000);
const auto* const kOtherPage = reinterpret_cast<const WebKitWebView*>(0x2000);

// Wraps a fresh GBytes copy of the text in HeldBytes, which adopts that one reference.
HeldBytes bytes_of(const std::string& text) {
  return HeldBytes::adopt(g_bytes_new(text.data(), text.size()));
}

// Copies the held GBytes contents out so they can be compared as a std::string.
std::string text_of(const AnswerPickup::Answer& answer) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(answer.bytes.get(), &size));
  return std::string(data, size);
}

TEST(AnswerPickup, AnAnswerIsTakenOnceByItsHandleForItsPageOnly) {
  AnswerPickup pickup;
  const auto handle = pickup.hold(kPage, bytes_of("the show"), "application/octet-stream");
  // Thirty-two hex digits encode 128 bits.
  EXPECT_EQ(handle.size(), 32u);  // 128 bits, in hexadecimal
  // A well-formed handle that was never issued is refused.
  EXPECT_FALSE(pickup.take(kPage, "0123456789abcdef0123456789abcdef"));
  // The right handle from another page is refused.
  EXPECT_FALSE(pickup.take(kOtherPage, handle));
  // Dropping one digit fails, so matching is by the whole handle.
  EXPECT_FALSE(pickup.take(kPage, handle.substr(0, 31)));
  auto answer = pickup.take(kPage, handle);
  ASSERT_TRUE(answer);
  EXPECT_EQ(text_of(*answer), "the show");
  EXPECT_STREQ(answer->content_type, "application/octet-stream");
  // Taking removes the answer, so a second take fails and held() drops to zero.
  EXPECT_FALSE(pickup.take(kPage, handle));
  EXPECT_EQ(pickup.held(), 0u);
}

TEST(AnswerPickup, HandlesDiffer) {
  AnswerPickup pickup;
  std::set<std::string> handles;
  // Fifty holds in a row must all yield distinct handles.
  for (int i = 0; i < 50; ++i) handles.insert(pickup.hold(kPage, bytes_of("x"), "t"));
  EXPECT_EQ(handles.size(), 50u);
}

TEST(AnswerPickup, TheOldestGoBeyondTheBoundOnTheirNumber) {
  AnswerPickup pickup;
  const auto first = pickup.hold(kPage, bytes_of("first"), "t");
  const auto second = pickup.hold(kPage, bytes_of("second"), "t");
  // The loop starts at 2 because first and second already count, so after it exactly kMaxHeld
  // answers are held.
  for (std::size_t i = 2; i < AnswerPickup::kMaxHeld; ++i) pickup.hold(kPage, bytes_of("x"), "t");
  EXPECT_EQ(pickup.held(), AnswerPickup::kMaxHeld);
  // One hold beyond the bound keeps the count at kMaxHeld by dropping the oldest, "first", while
  // "second" survives.
  pickup.hold(kPage, bytes_of("one more"), "t");
  EXPECT_EQ(pickup.held(), AnswerPickup::kMaxHeld);
  EXPECT_FALSE(pickup.take(kPage, first));
  EXPECT_TRUE(pickup.take(kPage, second));
}

TEST(AnswerPickup, AnswersGoWithTheirPagesDocument) {
  AnswerPickup pickup;
  const auto mine = pickup.hold(kPage, bytes_of("mine"), "t");
  const auto other = pickup.hold(kOtherPage, bytes_of("other"), "t");
  // forget clears only kPage's answers; the other page's answer can still be taken.
  pickup.forget(kPage);
  EXPECT_FALSE(pickup.take(kPage, mine));
  EXPECT_TRUE(pickup.take(kOtherPage, other));
}

struct ServeCase {
  const char* method;
  const char* page;
  const char* origin;  // null: no Origin header
  bool served;
};

// Only a GET from the app scheme's page is served, with no Origin or with exactly the app origin.
// A POST, the literal origin "null", another origin, a non-app page or an empty page URL are all
// refused.
TEST(HeldAnswerRequests, OnlyTheProgramsOwnPageGetsThem) {
  const ServeCase cases[] = {
      {"GET", "quenby://localhost/index.html", nullptr, true},
      {"GET", "quenby://localhost/index.html", "quenby://localhost", true},
      {"POST", "quenby://localhost/index.html", nullptr, false},
      {"GET", "quenby://localhost/index.html", "null", false},
      {"GET", "quenby://localhost/index.html", "http://127.0.0.1:8000", false},
      {"GET", "http://127.0.0.1:8000/", nullptr, false},
      {"GET", "", nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_serve_held_answer(c.method, c.page, c.origin), c.served)
        << c.method << " " << c.page << " " << (c.origin ? c.origin : "(no origin)");
  }
}

}  // namespace
}  // namespace shell
