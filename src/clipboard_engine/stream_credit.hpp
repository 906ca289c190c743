#pragma once
// Holds a sender of clipboard data (the start, chunks and end of a text's,
// an image's or a file's stream) back while too much of what it sent before
// still waits for the peer it goes to. The outbound router takes every
// message off the outbound channel at once and keeps each peer's in a lane
// of its own, so nothing there pushes back on the senders any more: this is
// what does, for the senders of the slow peer's transfers only. What a peer
// that reads nothing makes the core keep is bounded per peer, and its
// transfers wait in their senders' threads, not in memory.
//
// What a caller may rely on:
// - admit() returns true at once for a message that is not stream data. For
//   stream data it waits while transit_bytes or more of the stream are on
//   the channel, not yet taken by the router, or while a lane that the
//   stream's data went to holds lane_bytes or more; a lane that filled
//   wakes its senders once it is down to half its bound.
// - The router counts what it takes (take) and each copy it puts in a lane
//   (hold): a copy counts toward its lane until its Held goes, the message
//   toward its stream until the last copy's Held (or the Taken, for a
//   message put in no lane) goes. So a lane holds at most lane_bytes of
//   data, plus per waiting sender what it had on the channel
//   (transit_bytes) and one message.
// - close() wakes every waiting sender; admit() is false from then on, and
//   false at once when the sender's cancel signal fires while it waits.
// - Owned by shared pointer (make it with std::make_shared): what the
//   router took holds the record alive.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/cancel_signal.hpp"
#include "clipboard_engine/outgoing.hpp"
#include "common/socket_addr.hpp"
#include "wire/message.hpp"

namespace pondrel::clipboard_engine {

struct StreamCreditBounds {
  // Far more than a writer takes between two wakes of its senders, so a
  // peer that keeps up never waits for them; little against memory.
  std::uint64_t lane_bytes = 4ull * 1024 * 1024;
  // A stream's data on the channel: the router takes it at once, so this
  // only keeps a sender from running ahead of what the lanes count.
  std::uint64_t transit_bytes = 256 * 1024;
};

// A stream by the kind of transfer, its id on the wire and the peer it
// answers: two peers' streams under one id are two streams.
struct StreamKey {
  enum class Of : std::uint8_t { Text, Image, File } of = Of::Text;
  std::uint64_t id = 0;
  std::optional<PeerId> to;
  bool operator==(const StreamKey&) const = default;
};
struct StreamKeyHash {
  std::size_t operator()(const StreamKey& k) const noexcept {
    const std::size_t h = std::hash<std::uint64_t>{}(k.id) ^ (static_cast<std::size_t>(k.of) << 1);
    return k.to ? h * 31 + PeerIdHash{}(*k.to) : h;
  }
};
// Nothing for a message that is not part of a stream.
std::optional<StreamKey> stream_key_of(const Outgoing& m);

class StreamCredit : public std::enable_shared_from_this<StreamCredit> {
 public:
  explicit StreamCredit(StreamCreditBounds bounds = {});
  StreamCredit(const StreamCredit&) = delete;
  StreamCredit& operator=(const StreamCredit&) = delete;

  // --- the senders' side: each message before it goes on the channel.
  bool admit(const Outgoing& m, const CancelSignal* cancel = nullptr);
  // An admitted message that did not go on the channel after all.
  void refund(const Outgoing& m);

  // --- the router's side.
  class Taken {
   public:
    ~Taken();
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;

   private:
    friend class StreamCredit;
    Taken(std::shared_ptr<StreamCredit> owner, StreamKey key, std::uint64_t bytes)
        : owner_(std::move(owner)), key_(key), bytes_(bytes) {}
    std::shared_ptr<StreamCredit> owner_;
    StreamKey key_;
    std::uint64_t bytes_;
  };
  class Held {
   public:
    Held() = default;
    Held(Held&& o) noexcept = default;
    Held& operator=(Held&& o) noexcept;
    ~Held() { let_go(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    friend class StreamCredit;
    Held(std::shared_ptr<Taken> taken, const SocketAddr& lane) : taken_(std::move(taken)), lane_(lane) {}
    void let_go();
    std::shared_ptr<Taken> taken_;
    SocketAddr lane_;
  };
  // A message taken off the channel; nothing for one that is not stream data.
  std::shared_ptr<Taken> take(const Outgoing& m);
  // One copy of a taken message in a lane: the stream's later data waits
  // while that lane is full.
  static Held hold(std::shared_ptr<Taken> taken, const SocketAddr& lane);

  void close();

  // What is counted now: a lane's data, and the streams with data on the way.
  std::uint64_t lane_bytes(const SocketAddr& lane) const;
  std::size_t streams() const;
  // Whether some of the stream is still on the way to its peer: admitted,
  // and not yet out of every lane it went to.
  bool on_its_way(const StreamKey& key) const;

 private:
  struct Stream {
    std::uint64_t pending = 0;  // admitted, not yet out of every lane
    std::uint64_t transit = 0;  // admitted, not yet taken by the router
    std::vector<SocketAddr> lanes;
  };
  enum class Hold { None, Transit, Lane };
  Hold hold_locked(const StreamKey& key, std::uint64_t lane_limit) const;
  void charge_locked(const StreamKey& key, std::uint64_t bytes);
  void taken(const StreamKey& key, std::uint64_t bytes);
  void release(const StreamKey& key, std::uint64_t bytes);
  void enter_lane(const StreamKey& key, const SocketAddr& lane, std::uint64_t bytes);
  void leave_lane(const SocketAddr& lane, std::uint64_t bytes);

  const StreamCreditBounds bounds_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::unordered_map<StreamKey, Stream, StreamKeyHash> streams_;  // guarded by mutex_
  std::unordered_map<SocketAddr, std::uint64_t> lanes_;           // guarded by mutex_
  bool closed_ = false;                                           // guarded by mutex_
};

}  // namespace pondrel::clipboard_engine
