#include "shell/ipc/transport.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "shell/core/base64.h"
#include "shell/core/expected.h"
#include "shell/core/json_text.h"
#include "shell/core/main_thread.h"
#include "shell/core/utf8.h"

namespace shell {
namespace {

constexpr std::size_t kMaxDroppedCalls = 256;

// The page-side plumbing, compiled in from page_bridge.js.
constexpr const char kPageBridgeSource[] =
#include "generated/page_bridge.js.inc"
    ;

void replace_all(std::string& text, std::string_view token, std::string_view value) {
  for (auto pos = text.find(token); pos != std::string::npos;
       pos = text.find(token, pos + value.size())) {
    text.replace(pos, token.size(), value);
  }
}

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  auto value = RefPtr<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  auto text = OwnedString::adopt(jsc_value_to_string(value.get()));
  return std::string(text.get());
}

// The text of a string value, NUL bytes included.
std::string string_bytes(JSCValue* value) {
  auto bytes =
      RefPtr<GBytes, g_bytes_ref, g_bytes_unref>::adopt(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data, size);
}

// The long texts of the call's arguments, sent beside its JSON under "texts"
// and named by JSON Pointers to the nulls that hold their places, go back into
// those places. False when "texts" is not as the page bridge sends it.
bool put_back_texts(JSCValue* message, nlohmann::json& arguments) {
  auto texts = RefPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "texts"));
  if (!texts || jsc_value_is_undefined(texts.get())) return true;
  if (!jsc_value_is_object(texts.get())) return false;
  auto names = Owned<gchar*, g_strfreev>::adopt(jsc_value_object_enumerate_properties(texts.get()));
  for (auto** name = names.get(); name && *name; ++name) {
    auto text = RefPtr<JSCValue>::adopt(jsc_value_object_get_property(texts.get(), *name));
    if (!jsc_value_is_string(text.get())) return false;
    try {
      const nlohmann::json::json_pointer place(*name);
      if (!arguments.contains(place) || !arguments.at(place).is_null()) return false;
      arguments.at(place) = string_bytes(text.get());
    } catch (const nlohmann::json::exception&) {
      return false;  // not a pointer, or one that leads nowhere
    }
  }
  return true;
}

// The payload is JSON text, with its long texts apart, or raw bytes sent as
// Base64 text under "bytes": typed arrays do not survive the trip from the web process.
Expected<Payload> read_payload(JSCValue* message) {
  if (auto base64 = string_property(message, "bytes")) {
    gsize size = 0;
    auto data = Owned<guchar, g_free>::adopt(g_base64_decode(base64->c_str(), &size));
    const auto* begin = data.get();
    return Payload(Bytes(begin, begin + size));
  }
  auto text = string_property(message, "payload");
  if (!text) return Unexpected{"the call carries no arguments"};
  auto json = parse_json_text(*text);
  // The page's JSON.stringify writes a lone surrogate of a text as an escape
  // that no UTF-8 text can hold.
  if (!json && json.error() == kNotJsonText) {
    return Unexpected{json.error() + " (is there an unpaired surrogate?)"};
  }
  if (!json) return Unexpected{json.error()};
  if (!put_back_texts(message, json.value())) return Unexpected{"its long texts are not as sent"};
  return Payload(std::move(json).value());
}

// Text that may travel as itself: valid UTF-8 (the JSON encoding would
// replace invalid bytes) and without NUL (the answer is C text).
bool travels_as_text(std::string_view text) {
  return text.find('\0') == std::string_view::npos && is_valid_utf8(text);
}

const std::string* plain_text_value(const Answer& answer) {
  if (answer.error) return nullptr;
  const auto* json = std::get_if<nlohmann::json>(&answer.value);
  if (!json || !json->is_string()) return nullptr;
  const auto& text = json->get_ref<const std::string&>();
  return travels_as_text(text) ? &text : nullptr;
}

// ASCII bytes become a script string of one byte a character, as small as
// the bytes themselves. Anything else goes as Base64, whose 4 characters for
// 3 bytes are still fewer than the 2 bytes a character of a string that
// holds any character beyond ASCII.
EncodedAnswer encode_bytes(const Bytes& bytes) {
  const bool ascii =
      std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0 && b < 0x80; });
  if (ascii) {
    return {kAsciiBytesAnswerTag,
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
  }
  std::string base64;
  append_base64(base64, bytes);
  return {kBase64BytesAnswerTag, std::move(base64)};
}

// A script string of the UTF-8 `text`, which JavaScriptCore copies: no
// terminated copy of our own is made first.
RefPtr<JSCValue> script_string(JSCContext* context, std::string_view text) {
  const auto bytes = RefPtr<GBytes, g_bytes_ref, g_bytes_unref>::adopt(
      g_bytes_new_static(text.data(), text.size()));
  return RefPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
}

// The reply that carries `answer` into the page, made in `context`.
RefPtr<JSCValue> reply_value(JSCContext* context, const Answer& answer) {
  const EncodedAnswer encoded = encode_answer(answer);
  auto body = script_string(context, encoded.text());
  if (encoded.tag.empty()) return body;
  const auto tag = script_string(context, encoded.tag);
  return RefPtr<JSCValue>::adopt(jsc_value_new_array(context, JSC_TYPE_VALUE, tag.get(),
                                                     JSC_TYPE_VALUE, body.get(), G_TYPE_NONE));
}

}  // namespace

// WebKit reads every reply value in the JavaScript context that it hands
// with its messages, whatever context the value was made in. It lets that
// context go after 10 s without use (each message is one) and makes a new
// one, a VM apart, for the next message. A value made in an older context (or
// in one of our own) is read in the wrong VM, which corrupts both: the
// program dies later, when the old VM ends. So replies are made in the
// context of the latest message only while WebKit surely still holds it, and
// our reference goes well before WebKit's, so that no VM ends on our side.
// A later answer is no script value at all but the reply's error text.
constexpr gint64 kMessageContextHoldUs = 5 * G_TIME_SPAN_SECOND;

class CommandTransport::MessageContext {
 public:
  // The holder for a message that came now in `context`: `latest`, kept
  // longer, when it holds that context; else a new one, which `latest` becomes.
  static std::shared_ptr<MessageContext> for_message(std::shared_ptr<MessageContext>& latest,
                                                     JSCContext* context) {
    const gint64 until = g_get_monotonic_time() + kMessageContextHoldUs;
    if (latest && latest->context_.get() == context) {
      latest->until_ = until;
      return latest;
    }
    latest = std::make_shared<MessageContext>(context, until);
    release_when_due(latest);
    return latest;
  }

  MessageContext(JSCContext* context, gint64 until)
      : context_(RefPtr<JSCContext>::retain(context)), until_(until) {}

  // The context while a reply may be made in it, else null.
  JSCContext* get() const { return g_get_monotonic_time() < until_ ? context_.get() : nullptr; }

 private:
  // One timer a context, not one a message: it looks again when it is due.
  static void release_when_due(const std::weak_ptr<MessageContext>& holder) {
    const auto self = holder.lock();
    if (!self) return;
    const gint64 left = self->until_ - g_get_monotonic_time();
    if (left <= 0) {
      self->context_.reset();
      return;
    }
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>((left + 999) / 1000),
        [](gpointer data) -> gboolean {
          release_when_due(*static_cast<std::weak_ptr<MessageContext>*>(data));
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<MessageContext>(self),
        [](gpointer data) { delete static_cast<std::weak_ptr<MessageContext>*>(data); });
  }

  RefPtr<JSCContext> context_;
  gint64 until_;
};

std::string_view EncodedAnswer::text() const {
  if (const auto* made = std::get_if<std::string>(&body)) return *made;
  return std::get<std::string_view>(body);
}

EncodedAnswer encode_answer(const Answer& answer) {
  if (const auto* text = plain_text_value(answer)) return {{}, std::string_view(*text)};
  const auto* bytes = std::get_if<Bytes>(&answer.value);
  if (bytes && !answer.error) return encode_bytes(*bytes);
  nlohmann::json out = nlohmann::json::object();
  if (answer.error) {
    out["error"] = *answer.error;
  } else {
    out["value"] = std::get<nlohmann::json>(answer.value);
  }
  return {kJsonAnswerTag, out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

std::string late_answer_text(const Answer& answer) {
  const EncodedAnswer encoded = encode_answer(answer);
  const std::string_view tag = encoded.tag.empty() ? kTextAnswerTag : encoded.tag;
  std::string text;
  text.reserve(kLateAnswerMark.size() + tag.size() + encoded.text().size());
  text.append(kLateAnswerMark).append(tag).append(encoded.text());
  return text;
}

std::string make_run_key() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const auto n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  std::string key;
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  return key;
}

std::string page_bridge_script(const std::string& run_key) {
  std::string script = kPageBridgeSource;
  replace_all(script, "__RUN_KEY__", nlohmann::json(run_key).dump());
  replace_all(script, "__HANDLER_NAME__", kMessageHandlerName);
  replace_all(script, "__CHANNEL_PREFIX__", kChannelArgumentPrefix);
  replace_all(script, "__CHANNEL_COMMAND__", std::string(kChannelDataCommand));
  replace_all(script, "__IPC_OBJECT__", kPageIpcObject);
  replace_all(script, "__ASCII_BYTES_TAG__", nlohmann::json(kAsciiBytesAnswerTag).dump());
  replace_all(script, "__BASE64_BYTES_TAG__", nlohmann::json(kBase64BytesAnswerTag).dump());
  replace_all(script, "__JSON_ANSWER_TAG__", nlohmann::json(kJsonAnswerTag).dump());
  replace_all(script, "__TEXT_ANSWER_TAG__", nlohmann::json(kTextAnswerTag).dump());
  replace_all(script, "__LATE_ANSWER_MARK__", nlohmann::json(kLateAnswerMark).dump());
  return script;
}

CommandTransport::CommandTransport(WebKitWebView* view, std::string window_label,
                                   std::string run_key, CallHandler handler)
    : view_(view),
      content_manager_(
          RefPtr<WebKitUserContentManager>::retain(webkit_web_view_get_user_content_manager(view))),
      window_label_(std::move(window_label)),
      run_key_(std::move(run_key)),
      handler_(std::move(handler)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content_manager_.get(), kMessageHandlerName, nullptr);
  message_signal_ = SignalConnection(
      content_manager_.get(),
      g_signal_connect(
          content_manager_.get(),
          (std::string("script-message-with-reply-received::") + kMessageHandlerName).c_str(),
          G_CALLBACK(on_message), this));
}

CommandTransport::~CommandTransport() {
  message_signal_.disconnect();
  webkit_user_content_manager_unregister_script_message_handler(content_manager_.get(),
                                                                kMessageHandlerName);
}

gboolean CommandTransport::on_message(WebKitUserContentManager*, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer self) {
  try {
    static_cast<CommandTransport*>(self)->receive(message, reply);
  } catch (const std::exception& e) {
    g_printerr("command transport: %s\n", e.what());
  }
  return TRUE;  // we own the reply from here
}

void CommandTransport::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_object(message)) return drop(reply, "a message that is not a call");
  const auto key = string_property(message, "key");
  if (!key || *key != run_key_) return drop(reply, "a call without this run's key");
  auto command = string_property(message, "command");
  if (!command) return drop(reply, "a call without a command");
  auto responder = responder_for(
      reply, MessageContext::for_message(message_context_, jsc_value_get_context(message)));
  auto payload = read_payload(message);
  if (!payload) {
    return responder.reject("invalid arguments for command `" + *command + "`: " + payload.error());
  }

  const char* uri = webkit_web_view_get_uri(view_);
  Invocation call;
  call.command = std::move(*command);
  call.payload = std::move(payload).value();
  call.window_label = window_label_;
  call.webview_label = window_label_;  // each window has one web view, of the same label
  call.page_url = uri ? uri : "";
  call.responder = std::move(responder);
  handler_(std::move(call));
}

void CommandTransport::drop(WebKitScriptMessageReply* reply, const char* why) {
  g_printerr("command transport: dropped %s\n", why);
  dropped_.push_back(ScriptMessageReply::retain(reply));
  if (dropped_.size() > kMaxDroppedCalls) dropped_.pop_front();
}

Responder CommandTransport::responder_for(WebKitScriptMessageReply* raw_reply,
                                          std::shared_ptr<MessageContext> message_context) {
  // The answer holds its own references, so it may come after this transport is gone.
  return Responder([reply = ScriptMessageReply::retain(raw_reply),
                    context = std::move(message_context)](Answer answer) mutable {
    run_on_main_thread(
        [reply = std::move(reply), context = std::move(context), answer = std::move(answer)]() {
          if (JSCContext* made_in = context->get()) {
            auto value = reply_value(made_in, answer);
            webkit_script_message_reply_return_value(reply.get(), value.get());
          } else {
            webkit_script_message_reply_return_error_message(reply.get(),
                                                             late_answer_text(answer).c_str());
          }
        });
  });
}

}  // namespace shell
