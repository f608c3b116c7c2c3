// The command transport between the page and the native side: script
// messages with a reply, each carrying the run key the shell handed the page.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "shell/acl/command_authority.h"
#include "shell/core/handle.h"
#include "shell/ipc/invocation.h"

namespace shell {

inline constexpr const char* kMessageHandlerName = "quenbyIpc";
inline constexpr const char* kPageIpcObject = "__quenby_ipc__";
inline constexpr const char* kChannelArgumentPrefix = "__quenby_channel__:";
using acl::kChannelDataCommand;

inline constexpr std::string_view kAsciiBytesAnswerTag = "a";
inline constexpr std::string_view kBase64BytesAnswerTag = "b";
inline constexpr std::string_view kJsonAnswerTag = "j";
inline constexpr std::string_view kTextAnswerTag = "t";
// Begins the error text of a reply that carries an answer made too late for
// a script value: then its tag, then its body.
inline constexpr std::string_view kLateAnswerMark = "quenby late answer:";
static_assert(kAsciiBytesAnswerTag.size() == 1 && kBase64BytesAnswerTag.size() == 1 &&
                  kJsonAnswerTag.size() == 1 && kTextAnswerTag.size() == 1,
              "the page bridge reads the tag of a late answer as one character");

// The answer as the page's invoke decodes it. A text value that may travel
// as itself (valid UTF-8 without NUL) is the reply, taken from the answer's
// own string: a show file reaches the page with no copy of ours and no JSON.
// Any other answer is the pair [tag, body]: ASCII bytes (a show server's
// JSON answer) as that text, which the page encodes back natively; any other
// bytes as Base64, which the page decodes natively; everything else as one
// JSON text holding "value" or "error".
struct EncodedAnswer {
  std::string_view tag;                              // empty for a text that is the reply itself
  std::variant<std::string_view, std::string> body;  // a view into the answer, or made for it

  std::string_view text() const;
};
EncodedAnswer encode_answer(const Answer& answer);

// An answer made too late for a script value, as the error text of its reply:
// kLateAnswerMark, the tag of its encoding (kTextAnswerTag for a text that is
// the reply itself) and its body.
std::string late_answer_text(const Answer& answer);

// A fresh random key for this run, as hexadecimal text.
std::string make_run_key();

// The page-side plumbing, with the key written in as a JSON string. It goes
// into the program's own top frame only, before any other script.
std::string page_bridge_script(const std::string& run_key);

using ScriptMessageReply = RefPtr<WebKitScriptMessageReply, webkit_script_message_reply_ref,
                                  webkit_script_message_reply_unref>;

class CommandTransport {
 public:
  // Receives every call that carries the run key, with its responder in place.
  using CallHandler = std::function<void(Invocation)>;

  CommandTransport(WebKitWebView* view, std::string window_label, std::string run_key,
                   CallHandler handler);
  CommandTransport(const CommandTransport&) = delete;
  CommandTransport& operator=(const CommandTransport&) = delete;
  ~CommandTransport();

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void receive(JSCValue* message, WebKitScriptMessageReply* reply);
  void drop(WebKitScriptMessageReply* reply, const char* why);
  class MessageContext;
  Responder responder_for(WebKitScriptMessageReply* reply,
                          std::shared_ptr<MessageContext> message_context);

  WebKitWebView* view_;
  RefPtr<WebKitUserContentManager> content_manager_;
  std::string window_label_;
  std::string run_key_;
  CallHandler handler_;
  SignalConnection message_signal_;
  // Dropped calls are kept unanswered, so their promises never settle; the
  // oldest go once there are many.
  std::deque<ScriptMessageReply> dropped_;
  // The JavaScript context of the latest message, for the replies.
  std::shared_ptr<MessageContext> message_context_;
};

}  // namespace shell
