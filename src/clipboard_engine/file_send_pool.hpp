#pragma once
// Where this machine's file sends run: a few threads, made for the core once
// by its clipboard record, that serve the peers' requests from a queue per
// peer. A request costs a place in its peer's queue, never a thread: a peer
// that asks for thousands of files at once gets them one turn at a time,
// and whatever it asks for beyond its share is refused.
//
// What a caller may rely on:
// - At most `workers` threads, started as sends first come and kept until
//   the pool goes.
// - Fair between peers: the peers whose sends wait take turns in order, one
//   turn of one of their sends each, and a turn ends after about
//   `turn_bytes` (a large file goes on in its send's next turn). So neither
//   a peer's many requests nor its large files hold another peer's send
//   back for more than a turn; a peer's own sends take turns the same way.
// - Bounded: a peer holds at most `per_peer` sends (waiting or running),
//   all peers together at most `total`; submit refuses a send beyond either
//   and it never runs.
// - A waiting send holds no open file; at most `workers` files are open.
// - drop_peer ends the waiting sends of every peer on that link (same_link)
//   at once, without a message; their
//   running ones end at their next chunk once their cancel signal fires,
//   which the caller does (it holds them in the running sends table).
// - When the pool goes, every send is cancelled and its threads joined.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "clipboard_engine/file_send.hpp"
#include "clipboard_engine/peer_id.hpp"

namespace pondrel::clipboard_engine {

struct FileSendPoolBounds {
  std::size_t workers = 4;
  // A paste's readers ask for a few files at a time; a peer with this many
  // requests unanswered is flooding.
  std::size_t per_peer = 64;
  std::size_t total = 256;
  // About a millisecond of a fast link; a turn of small files is a few dozen
  // of them.
  std::uint64_t turn_bytes = 1024 * 1024;
};

class FileSendPool {
 public:
  explicit FileSendPool(FileSendPoolBounds bounds = {});
  ~FileSendPool();
  FileSendPool(const FileSendPool&) = delete;
  FileSendPool& operator=(const FileSendPool&) = delete;

  enum class Admission { Queued, PeerFull, PoolFull, NoThread };
  // Queues the send for its peer; anything but Queued means it was dropped
  // without running (its end steps are the caller's).
  Admission submit(FileSend send);
  // Ends the peer's waiting sends now; how many.
  std::size_t drop_peer(const PeerId& peer);

  // What the pool holds now: sends waiting or running (all, or the peer's),
  // and its threads.
  std::size_t held() const;
  std::size_t held(const PeerId& peer) const;
  std::size_t threads() const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace pondrel::clipboard_engine
