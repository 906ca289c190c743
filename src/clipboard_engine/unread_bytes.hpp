#pragma once
// What received file chunks may keep in memory while no reader holds their
// stream. Every reader attaches to its stream before it asks for the bytes
// (clipboard_stream.hpp), so a chunk that finds no reader was asked for by
// nobody here, or its reader has left: nobody will read it. Such chunks are
// charged to the peer that sent them, within a small allowance per peer and
// one for all peers together; a chunk beyond either is refused and its
// stream failed, which lets go of what it held. A charge is given back as
// the bytes leave the stream: read, cancelled, failed, reset for a new
// transfer, or the stream let go of.
//
// Charges are taken on the clipboard worker only; they are given back from
// whichever thread empties a stream (a reader, a cancel), so the counts are
// atomics and a look at them from elsewhere may be a moment old.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "clipboard_engine/peer_id.hpp"

namespace pondrel::clipboard_engine {

struct UnreadLimits {
  std::uint64_t per_peer = 1024 * 1024;
  std::uint64_t total = 4 * 1024 * 1024;
};

// One peer's charges.
class UnreadAccount {
 public:
  UnreadAccount(std::shared_ptr<std::atomic<std::uint64_t>> total, UnreadLimits limits)
      : total_(std::move(total)), limits_(limits) {}
  // Charges n bytes; false, charging nothing, when the peer's allowance or
  // the one of all peers has no room for them.
  bool take(std::uint64_t n);
  void give_back(std::uint64_t n);
  std::uint64_t held() const { return held_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> held_{0};
  std::shared_ptr<std::atomic<std::uint64_t>> total_;
  const UnreadLimits limits_;
};

// The engine's accounts, one per link whose chunks found no reader
// (same_link: a peer's two connections share one).
class UnreadBytes {
 public:
  explicit UnreadBytes(UnreadLimits limits = {}) : limits_(limits) {}
  const std::shared_ptr<UnreadAccount>& account(const PeerId& peer);
  // The peer is gone; what it still holds is given back as its streams let go.
  void forget(const PeerId& peer);
  // Held by every peer together.
  std::uint64_t held() const { return total_->load(std::memory_order_relaxed); }

 private:
  UnreadLimits limits_;
  std::shared_ptr<std::atomic<std::uint64_t>> total_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  // A few at a time: the peers whose files are arriving.
  std::vector<std::pair<PeerId, std::shared_ptr<UnreadAccount>>> accounts_;
};

}  // namespace pondrel::clipboard_engine
