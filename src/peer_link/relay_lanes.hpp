#pragma once
// What this core relays for its peers, kept per peer it goes to, so that
// reading a link never waits for another peer's queue: an envelope read
// from one link is put in a lane of each peer it is passed on to, and the
// reader reads on. Each peer has two lanes (peer_lanes.hpp), each drained
// in order by a task of its own that waits only for that peer's queue: one
// for clipboard data (streams and large texts, which keep out of the last
// places of a queue and may wait long for them), one for the rest (input,
// control, offers and requests), so relayed input and control never wait
// behind relayed data (the writer sends them first as well). A stream's
// start, chunks and end all take the data lane, in order.
//
// What a caller may rely on:
// - pass_on() is where a link's reader hands over an envelope it relays,
//   and the one place that decides what sets its pace. Where it goes is
//   envelope_ways.hpp's to say, as for the core that sent it: to its target
//   alone when the target is linked here (no other peer has any use for
//   it, and one that merely passes it by neither gets a copy nor holds it
//   up); for a far target, a stream's pieces by the one way of its stream
//   and the rest by every way to it; for every core, to every linked peer.
//   Never back to the link it came on.
// - Input that waited in this core through a time it did not run (stopped,
//   hung, asleep) is not passed on: its user typed it seconds ago, at a
//   desk they may have left since (releases still go, so nothing stays
//   held).
// - Every peer it goes to admits it by one rule, the same for the target
//   and for each peer a flood reaches:
//   - the rest: in its lane at once, within the lane's bounds; past them
//     dropped with a line counted per peer, except a key or button release,
//     which may take the kept places (a lost release leaves a key down on
//     the far machine). The reader never waits for it.
//   - clipboard data: in at once while the peer's data lane holds less than
//     half its bounds. From half on, the reader waits while that peer takes
//     its data, just slower than it comes (it took a message within
//     `taking_within`): a stream goes at the pace of the peers it goes to,
//     whole. A peer that took nothing for that long holds no reader, and
//     its data past the lane's bounds is dropped with its line. A stream's
//     start and end may take the data lane's kept places, so a peer that
//     lost part of a stream still learns where it began and that it ended,
//     finds it short and asks again at once, instead of waiting out its
//     silence.
// - relay() puts an envelope in the lanes of the peers given, by the rule
//   above without the wait: pass_on() is relay() behind the wait.
// - A lane passes its messages to the peer's primary queue in order: data
//   as the queue admits it (out of its last places), the rest as soon as
//   the queue has a place, however long that takes.
// - When a peer's link ends (no table entry, or its queue closed since its
//   writer ended), what waited for it goes at once. At the network's stop
//   everything goes, and nothing more is kept.
// - The lanes hold the network state weakly: once it is gone they deliver
//   and pass on nothing. One per core, owned by the network state
//   (net_state.hpp).
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/cancel_signal.hpp"
#include "common/clock.hpp"
#include "common/socket_addr.hpp"
#include "peer_link/peer_lanes.hpp"
#include "peer_link/reach.hpp"
#include "wire/message.hpp"

namespace pondrel::peer_link {

struct NetState;
class PeerTable;

struct RelayBounds {
  // Relayed clipboard data for one peer: twice what the clipboard lets its
  // own streams keep waiting for a peer (4 MiB), so a peer that keeps up
  // loses none of it; as many messages as 8 MiB are in 4 KiB pieces. And
  // kept places for the starts and ends of streams (a hundred bytes or so
  // each), as many as a peer's streams could need many times over.
  LaneBounds data{2048, 8ull * 1024 * 1024, 256, 64 * 1024};
  // Input, control, offers, requests and short texts for one peer: a
  // reader passes on a burst far faster than a writer puts it out one
  // frame at a time, so room for thousands (a few hundred bytes each) and,
  // like the clipboard's own lanes, 8 MiB; and 256 kept places for
  // releases (an envelope of one is some 100 bytes).
  LaneBounds rest{4096, 8ull * 1024 * 1024, 256, 256 * 1024};
  // A peer that took nothing for this long no longer holds a reader back.
  std::chrono::milliseconds taking_within{1000};
};

class RelayLanes {
 public:
  // Lanes whose tasks run on `executor`, delivering to the peers of `net`.
  RelayLanes(asio::any_io_executor executor, std::weak_ptr<NetState> net, RelayBounds bounds = {},
             const Clock& clock = system_clock());
  ~RelayLanes();
  RelayLanes(const RelayLanes&) = delete;
  RelayLanes& operator=(const RelayLanes&) = delete;

  // The envelope, read from the link of `from` and carrying `inner`, to
  // the peers it goes to, once they admit it (see above). `read_since`: the
  // instant from which the bytes that brought it may have waited here.
  asio::awaitable<void> pass_on(const SocketAddr& from, const wire::Routed& envelope, const wire::Message& inner,
                                std::optional<Clock::Instant> read_since = std::nullopt);
  // pass_on() for input, which never waits for room: in the lanes on return.
  void pass_on_input(const SocketAddr& from, const wire::Routed& envelope, const wire::Message& inner,
                     std::optional<Clock::Instant> read_since = std::nullopt);
  // The envelope, for each peer in `to`, in the lane that `inner` takes.
  void relay(const std::vector<SocketAddr>& to, const wire::Routed& envelope, const wire::Message& inner);
  // What waits is dropped, and what comes later too.
  void stop();

  // Envelopes waiting for the peer or being delivered to it now.
  std::size_t queued(const SocketAddr& to) const;

 private:
  // The peers the envelope goes to; none for input that waited through a
  // stall, or once the network state is gone.
  std::vector<SocketAddr> ways(const SocketAddr& from, const wire::Routed& envelope, const wire::Message& inner,
                               std::optional<Clock::Instant> read_since) const;
  // Done at once unless `inner` is clipboard data and a peer in `to` is
  // taking its data slower than it comes; then once none is (it caught up,
  // took nothing for `taking_within`, or its link ended).
  asio::awaitable<void> room_for(const std::vector<SocketAddr>& to, const wire::Message& inner);
  // Whether a peer in `to` takes relayed data slower than it comes.
  bool data_filling(const std::vector<SocketAddr>& to) const;

  std::weak_ptr<NetState> net_;
  std::chrono::milliseconds taking_within_;
  std::shared_ptr<PeerLanes> data_;
  std::shared_ptr<PeerLanes> rest_;
  CancelSignal::Subscription stopping_;
};

}  // namespace pondrel::peer_link
