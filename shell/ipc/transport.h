// The command transport between the page and the native side: script
// messages with a reply, each carrying the run key the shell handed the page.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "shell/acl/command_authority.h"
#include "shell/core/handle.h"
#include "shell/ipc/answer_pickup.h"
#include "shell/ipc/invocation.h"

namespace shell {

inline constexpr const char* kMessageHandlerName = "quenbyIpc";
inline constexpr const char* kPageIpcObject = "__quenby_ipc__";
inline constexpr const char* kChannelArgumentPrefix = "__quenby_channel__:";
using acl::kChannelDataCommand;

inline constexpr std::string_view kTextAnswerTag = "t";
inline constexpr std::string_view kAsciiBytesAnswerTag = "a";
inline constexpr std::string_view kBase64BytesAnswerTag = "b";
// A held bytes answer (answer_pickup.h): the tag, then the handle.
inline constexpr std::string_view kHeldAnswerTag = "h";

// Bytes answers of this many bytes or more are held for the page to read from
// the scheme, sparing their Base64; smaller ones travel faster inside the reply.
inline constexpr std::size_t kHeldAnswerThreshold = 4 * 1024 * 1024;

// The answer as the page's invoke decodes it: one JSON text holding "value"
// or "error"; a text value comes as itself after kTextAnswerTag, sparing the
// JSON encoding and parsing of a whole show file. Bytes come after a tag of
// their own, never inside JSON: ASCII bytes (a show server's JSON answer) as
// that text, which the page encodes back natively, and any others as Base64,
// which the page decodes natively.
std::string encode_answer(const Answer& answer);

// A fresh random key for this run, as hexadecimal text.
std::string make_run_key();

// The page-side plumbing, with the key written in as a JSON string and the
// absolute URL under which held answers are read. It goes into the program's
// own top frame only, before any other script.
std::string page_bridge_script(const std::string& run_key, const std::string& answer_url_prefix);

using ScriptMessageReply = RefPtr<WebKitScriptMessageReply, webkit_script_message_reply_ref,
                                  webkit_script_message_reply_unref>;

class CommandTransport {
 public:
  // Receives every call that carries the run key, with its responder in place.
  using CallHandler = std::function<void(Invocation)>;

  // Large answers are held in `answers`, for the scheme to serve.
  CommandTransport(WebKitWebView* view, std::string window_label, std::string run_key,
                   std::shared_ptr<AnswerPickup> answers, CallHandler handler);
  CommandTransport(const CommandTransport&) = delete;
  CommandTransport& operator=(const CommandTransport&) = delete;
  ~CommandTransport();

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  void receive(JSCValue* message, WebKitScriptMessageReply* reply);
  void drop(WebKitScriptMessageReply* reply, const char* why);
  Responder responder_for(WebKitScriptMessageReply* reply, JSCContext* message_context);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  WebKitWebView* view_;
  RefPtr<WebKitUserContentManager> content_manager_;
  std::string window_label_;
  std::string run_key_;
  std::shared_ptr<AnswerPickup> answers_;
  CallHandler handler_;
  SignalConnection message_signal_;
  SignalConnection load_signal_;
  // Dropped calls are kept unanswered, so their promises never settle; the
  // oldest go once there are many.
  std::deque<ScriptMessageReply> dropped_;
};

}  // namespace shell
