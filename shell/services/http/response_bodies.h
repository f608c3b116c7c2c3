// The bodies of the HTTP client's responses. Every body is read into memory
// as soon as its head is in, so that its connection goes back to the session
// whether or not the page ever reads it; it is held under an id of its own
// until `read` has answered it. Bounds keep what that holds modest: one body,
// and the bodies held, by number and in all, beyond which the oldest that
// nobody waits for are let go. Used on the client's thread only.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/handle.h"
#include "shell/ipc/invocation.h"

namespace shell::http {

class ResponseBodies {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // The body `id` of the request `request_id`, read from `stream` from now
  // on; `length` is its Content-Length, when the response says it in advance.
  void add_stream(std::uint64_t id, std::uint64_t request_id, RefPtr<GInputStream> stream,
                  RefPtr<GCancellable> cancellable, std::optional<std::size_t> length);
  // The body `id` of the request `request_id`, whole already.
  void add_whole(std::uint64_t id, std::uint64_t request_id, Bytes bytes);

  // Answers the whole body `id` as bytes, once it is in.
  void read(std::uint64_t id, Responder responder);
  // Ends the body `id` and every body of the request `id`, their readers
  // answered with "request cancelled".
  void cancel(std::uint64_t id);
  // Cancels every read under way; the reads' callbacks still come.
  void cancel_all();
  // How many of the reads' callbacks are still to come.
  int reads_under_way() const { return reads_; }
  void clear() { bodies_.clear(); }

 private:
  struct Body {
    std::uint64_t request_id = 0;
    RefPtr<GInputStream> stream;
    RefPtr<GCancellable> cancellable;
    // Shared with the read under way, which may still write into it once
    // the body has gone (cancelled, or let go).
    std::shared_ptr<Bytes> data = std::make_shared<Bytes>();
    std::size_t filled = 0;
    std::optional<std::size_t> announced;  // its Content-Length
    bool done = false;
    std::optional<std::string> error;
    std::optional<Responder> waiting;
  };

  // What a read's callback needs to find its body again; the body may be
  // gone by then (cancelled, or let go).
  struct PendingRead {
    ResponseBodies* bodies;
    std::uint64_t id;
    std::shared_ptr<Bytes> buffer;  // what it reads into
  };

  using Bodies = std::map<std::uint64_t, Body>;

  void read_more(std::uint64_t id, Body& body);
  static void on_read(GObject* stream, GAsyncResult* result, gpointer data);
  void end_body(std::uint64_t id, Body& body, std::optional<std::string> error);
  void finish_body(Bodies::iterator it);
  std::size_t held_bytes() const;
  bool let_go_oldest(std::uint64_t keep);
  bool make_room(std::uint64_t id, std::size_t more);
  void let_go_beyond_count(std::uint64_t keep);

  Bodies bodies_;
  std::deque<std::uint64_t> dropped_;  // the latest bodies let go unread
  int reads_ = 0;
};

}  // namespace shell::http
