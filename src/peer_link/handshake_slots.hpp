#pragma once
// How many accepted connections may be in their handshake at once, over all
// and from one address. Until a connection has authenticated, the core
// spends work on it (the hello, reading and checking frames) for a peer that
// has proven nothing, and anyone who reaches the port can open more of them.
// A slot is held from the accept until the connection has authenticated or
// ended. Connections this core dials take no slot: it chose to make them.
//
// A connection over its address's limit is closed at once, before its
// hello. A full table gives way to a newcomer from an address that holds
// fewer slots than the address holding most, or from a remembered peer's
// address: the oldest pending connection of the address holding most (a
// stranger's before a remembered peer's) is told to close and its slot goes
// to the newcomer. So whoever fills the table from a few addresses, with
// connections that say nothing until the hello deadline, cannot keep an
// honest peer from another address out: its next dial gets in. Otherwise
// the newcomer is refused, and the peer dials again later (discovery and
// the remembered-peer pass retry every few seconds).
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "common/cancel_signal.hpp"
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
    // Fired (on the thread of the newcomer's take) when the slot went to a
    // newer connection: its holder then closes its connection. The place
    // is already given back.
    const CancelSignal& given_away() const { return given_away_; }

   private:
    friend class HandshakeSlots;
    Slot(std::shared_ptr<Counts> counts, SocketAddr from, std::uint64_t seq, CancelSignal given_away)
        : counts_(std::move(counts)), from_(from), seq_(seq), given_away_(std::move(given_away)) {}
    std::shared_ptr<Counts> counts_;
    SocketAddr from_;
    std::uint64_t seq_ = 0;
    CancelSignal given_away_;
  };

  enum class Refusal { FromThisAddress, Overall };
  struct Refused {
    Refusal why;
    std::size_t limit;
  };
  struct Taken {
    Slot slot;
    // Whose oldest pending connection gave way to this one, if any did.
    std::optional<SocketAddr> displaced;
  };

  // A slot for a connection from this address (its port does not count);
  // `remembered` when the address is one of a remembered peer's.
  expected<Taken, Refused> take(const SocketAddr& from, bool remembered = false);
  std::size_t in_use() const;

 private:
  std::shared_ptr<Counts> counts_;
};

}  // namespace pondrel::peer_link
