#pragma once
// How many accepted connections may be in their handshake at once, over all
// and from one address. Until a connection has authenticated, the core
// spends work on it (the hello, reading and checking frames) for a peer that
// has proven nothing, and anyone who reaches the port can open more of them;
// a connection over either limit is closed at once, before its hello, and
// the peer dials again later (discovery and the remembered-peer pass retry
// every few seconds). A slot is held from the accept until the connection
// has authenticated or ended. Connections this core dials take no slot: it
// chose to make them.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "common/expected.hpp"
#include "common/socket_addr.hpp"

namespace pondrel::peer_link {

// A machine opens its primary connection and, for clipboard data, its bulk
// channel; when two cores dial each other at once, or discovery tries a
// second address, one or two more may overlap: four from one address.
inline constexpr std::size_t kMaxHandshakesPerAddress = 4;
// An honest handshake is over a round trip and two frames after the
// connect, so even a desk that reconnects all at once after a network change
// has few in flight. Sixteen leaves room for that, and bounds what senders
// of forged frames can hold: each such connection is closed after a few
// frames that do not open, and at most sixteen run at a time.
inline constexpr std::size_t kMaxHandshakes = 16;

class HandshakeSlots {
  struct Counts;

 public:
  HandshakeSlots(std::size_t overall = kMaxHandshakes, std::size_t per_address = kMaxHandshakesPerAddress);

  // Held by a connection in its handshake; gives its place back when reset,
  // moved from or destroyed. An empty slot holds nothing.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept { *this = std::move(other); }
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { reset(); }
    void reset();
    bool held() const { return counts_ != nullptr; }

   private:
    friend class HandshakeSlots;
    Slot(std::shared_ptr<Counts> counts, SocketAddr from) : counts_(std::move(counts)), from_(from) {}
    std::shared_ptr<Counts> counts_;
    SocketAddr from_;
  };

  enum class Refusal { FromThisAddress, Overall };
  struct Refused {
    Refusal why;
    std::size_t limit;
  };

  // A slot for a connection from this address (its port does not count).
  expected<Slot, Refused> take(const SocketAddr& from);
  std::size_t in_use() const;

 private:
  std::shared_ptr<Counts> counts_;
};

}  // namespace pondrel::peer_link
