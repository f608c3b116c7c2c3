#include "shell/services/http/response_bodies.h"

#include <algorithm>

namespace shell::http {
namespace {

constexpr std::size_t kReadChunk = 256 * 1024;
constexpr std::size_t kMiB = 1024 * 1024;
// A Content-Length beyond this is not believed in advance; the body still
// grows to whatever size it has, up to kMaxBodySize.
constexpr std::size_t kMaxPreallocation = 64 * kMiB;

// One body, far above any show file; and the bodies held, by number and in
// all.
constexpr std::size_t kMaxBodySize = 256 * kMiB;
constexpr std::size_t kMaxHeldBodies = 64;
constexpr std::size_t kMaxHeldBytes = 2 * kMaxBodySize;
// How many let-go bodies are still named as such when the page asks for them.
constexpr std::size_t kRememberedDrops = 256;

std::string mib(std::size_t bytes) {
  return std::to_string(bytes / kMiB) + " MiB";
}

std::string too_large() {
  return "error reading the response body: it is larger than " + mib(kMaxBodySize);
}

}  // namespace

void ResponseBodies::add_stream(std::uint64_t id, std::uint64_t request_id,
                                RefPtr<GInputStream> stream, RefPtr<GCancellable> cancellable,
                                std::optional<std::size_t> length) {
  Body& body = bodies_[id];
  body.request_id = request_id;
  body.stream = std::move(stream);
  body.cancellable = std::move(cancellable);
  if (length && *length > kMaxBodySize) {
    // Not read at all: dropping the stream closes its connection.
    body.stream.reset();
    body.error = too_large();
    body.done = true;
  } else if (length) {
    // One byte more, so that the end of the stream is seen without growing.
    body.data->reserve(std::min(*length, kMaxPreallocation) + 1);
    body.announced = *length;
  }
  if (!body.done) read_more(id, body);
  let_go_beyond_count(id);
}

void ResponseBodies::add_whole(std::uint64_t id, std::uint64_t request_id, Bytes bytes) {
  Body& body = bodies_[id];
  body.request_id = request_id;
  *body.data = std::move(bytes);
  body.filled = body.data->size();
  body.done = true;
  let_go_beyond_count(id);
}

void ResponseBodies::read(std::uint64_t id, Responder responder) {
  const auto it = bodies_.find(id);
  if (it == bodies_.end()) {
    if (std::ranges::find(dropped_, id) != dropped_.end()) {
      return responder.reject("the response body " + std::to_string(id) +
                              " was let go unread: more than " + std::to_string(kMaxHeldBodies) +
                              " bodies or " + mib(kMaxHeldBytes) + " were held");
    }
    return responder.reject("no response body with id " + std::to_string(id));
  }
  Body& body = it->second;
  if (body.waiting)
    return responder.reject("the body " + std::to_string(id) + " is already being read");
  body.waiting = std::move(responder);
  if (body.done) finish_body(it);  // else reading already, since its head came in
}

void ResponseBodies::cancel(std::uint64_t id) {
  for (auto it = bodies_.begin(); it != bodies_.end();) {
    auto& [body_id, body] = *it;
    if (body_id != id && body.request_id != id) {
      ++it;
      continue;
    }
    if (body.cancellable) g_cancellable_cancel(body.cancellable.get());
    if (body.waiting) body.waiting->reject("request cancelled");
    it = bodies_.erase(it);
  }
}

void ResponseBodies::cancel_all() {
  for (auto& [id, body] : bodies_) {
    if (body.cancellable) g_cancellable_cancel(body.cancellable.get());
  }
}

// Reads into the body's own storage, which grows only when it is full: a
// body whose length was announced is read into one allocation. It grows to
// one byte beyond its announced length or kMaxBodySize at most, which
// tells a body of just that size from a larger one.
void ResponseBodies::read_more(std::uint64_t id, Body& body) {
  Bytes& data = *body.data;
  if (body.filled == data.size()) {
    const bool reserved = data.capacity() > data.size();
    const std::size_t wanted =
        std::min(reserved ? data.capacity() : std::max(data.size() * 2, body.filled + kReadChunk),
                 std::min(body.announced.value_or(kMaxBodySize), kMaxBodySize) + 1);
    if (!make_room(id, wanted > data.capacity() ? wanted - data.capacity() : 0)) {
      return end_body(id, body,
                      "error reading the response body: the bodies held unread and under "
                      "way exceed " +
                          mib(kMaxHeldBytes));
    }
    data.resize(wanted);
  }
  ++reads_;
  g_input_stream_read_async(body.stream.get(), data.data() + body.filled, data.size() - body.filled,
                            G_PRIORITY_DEFAULT, body.cancellable.get(), on_read,
                            new PendingRead{this, id, body.data});
}

void ResponseBodies::on_read(GObject* stream, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingRead> pending(static_cast<PendingRead*>(data));
  ResponseBodies& self = *pending->bodies;
  --self.reads_;
  ErrorSlot error;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, error.out());
  const auto it = self.bodies_.find(pending->id);
  if (it == self.bodies_.end()) return;  // cancelled meanwhile
  Body& body = it->second;
  if (n < 0) {
    return self.end_body(pending->id, body,
                         std::string("error reading the response body: ") + error.message());
  }
  if (n > 0) {
    body.filled += static_cast<std::size_t>(n);
    if (body.filled > kMaxBodySize) return self.end_body(pending->id, body, too_large());
    return self.read_more(pending->id, body);
  }
  self.end_body(pending->id, body, std::nullopt);
}

// The body is whole, or has failed with `error` (its bytes go then, and
// dropping the stream closes its connection).
void ResponseBodies::end_body(std::uint64_t id, Body& body, std::optional<std::string> error) {
  body.done = true;
  body.stream.reset();
  if (error) {
    body.error = std::move(error);
    Bytes().swap(*body.data);
  } else {
    body.data->resize(body.filled);
  }
  finish_body(bodies_.find(id));
}

void ResponseBodies::finish_body(Bodies::iterator it) {
  Body& body = it->second;
  if (!body.waiting) return;
  if (body.error) {
    body.waiting->reject(std::move(*body.error));
  } else {
    body.waiting->resolve(std::move(*body.data));
  }
  bodies_.erase(it);
}

// Bytes held by every body, read or being read.
std::size_t ResponseBodies::held_bytes() const {
  std::size_t total = 0;
  for (const auto& [id, body] : bodies_) total += body.data->capacity();
  return total;
}

// Lets go of the oldest body that nobody waits for, other than `keep`;
// false when there is none.
bool ResponseBodies::let_go_oldest(std::uint64_t keep) {
  const auto it = std::ranges::find_if(
      bodies_, [keep](const auto& entry) { return entry.first != keep && !entry.second.waiting; });
  if (it == bodies_.end()) return false;
  if (it->second.cancellable && !it->second.done)
    g_cancellable_cancel(it->second.cancellable.get());
  dropped_.push_back(it->first);
  if (dropped_.size() > kRememberedDrops) dropped_.pop_front();
  bodies_.erase(it);
  return true;
}

// Whether `more` bytes may be held for body `id`, after letting go of
// older unclaimed bodies if need be.
bool ResponseBodies::make_room(std::uint64_t id, std::size_t more) {
  while (held_bytes() + more > kMaxHeldBytes) {
    if (!let_go_oldest(id)) return false;
  }
  return true;
}

void ResponseBodies::let_go_beyond_count(std::uint64_t keep) {
  while (bodies_.size() > kMaxHeldBodies && let_go_oldest(keep)) {
  }
}

}  // namespace shell::http
