#pragma once
// The connections the WebDAV server holds, and which of them gives way when
// it is full. Any local process can open connections and send nothing; if
// they simply took the server's places, a client with a real request would
// wait until they timed out. Here a newcomer takes the place of the
// connection that has waited longest for its request.
//
// What a caller may rely on:
// - At most `capacity` connections are live at once, and at most twice that
//   are held (live ones plus dropped ones whose threads have not ended yet).
// - A full server makes room by dropping the connection that has waited
//   longest for its request, and only once it has waited `grace`: clients
//   that connected together are not pushed out by each other before they
//   had a chance to send. A connection whose request has arrived is never
//   dropped.
// - Pure and not locked: the server guards it with its own mutex, and times
//   come in as arguments.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace pondrel::webdav {

class ConnectionSlots {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Id = std::uint64_t;

  ConnectionSlots(std::size_t capacity, std::chrono::steady_clock::duration grace)
      : capacity_(capacity == 0 ? 1 : capacity), grace_(grace) {}

  // What to do about a newcomer waiting to be accepted.
  struct Admission {
    bool accept = false;
    // With accept: the socket of the connection dropped for it, which the
    // caller shuts down before its own thread can close it.
    std::optional<int> dropped;
    // Without accept: when a waiting connection may be dropped; nothing
    // when only a connection that ends makes room.
    std::optional<Instant> retry_at;
  };
  Admission make_room(Instant now);

  // An accepted connection, waiting for its request.
  Id add(int fd, Instant now);
  // The connection's request has arrived: it is answered, never dropped.
  // False when it was dropped before, and must then end without an answer.
  bool request_arrived(Id id);
  void release(Id id);
  // Drops every connection still waiting for its request (the server stops);
  // their sockets, to shut down.
  std::vector<int> drop_all_waiting();

  std::size_t live() const { return slots_.size() - dropped_; }
  std::size_t held() const { return slots_.size(); }

 private:
  struct Slot {
    int fd = -1;
    Instant since{};
    bool waiting = true;
    bool dropped = false;
  };
  std::size_t capacity_;
  std::chrono::steady_clock::duration grace_;
  std::map<Id, Slot> slots_;  // in accept order: the oldest first
  std::size_t dropped_ = 0;
  Id next_ = 1;
};

}  // namespace pondrel::webdav
