#pragma once
// The bounded outbound queue of one peer connection and the rules that admit
// messages to it by traffic class: pointer motion never waits, other input
// and control wait briefly, releases wait for room (a lost release leaves a
// key or button stuck down on the remote), and clipboard data keeps out of
// the last places of the queue and slows down while the user is typing or
// moving the pointer.
#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/channel.hpp"
#include "common/clock.hpp"
#include "common/socket_addr.hpp"
#include "peer_link/move_counts.hpp"
#include "wire/message.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {

inline constexpr std::size_t kOutboundCapacity = 128;
// A low-priority message enters only while this many places are free.
inline constexpr std::size_t kLowPriorityHeadroom = 81;

using OutboundSender = channel::Sender<wire::Message>;
using OutboundReceiver = channel::Receiver<wire::Message>;

std::pair<OutboundSender, OutboundReceiver> make_outbound_queue();

// What the outbound queues of one core share: the times behind throttling,
// with their clock and the waits, and the pointer moves let go of. The
// core's network state holds one and hands it to every connection and
// route; tests make their own.
struct QosTimes {
  std::atomic<std::uint64_t> last_realtime_input_ms{0};
  std::atomic<std::uint64_t> last_qos_log_ms{0};
  const Clock* clock = &system_clock();
  std::chrono::milliseconds wait_for_space{50};
  std::chrono::milliseconds poll_step{5};
  std::chrono::milliseconds first_headroom_log{500};
  std::chrono::milliseconds headroom_log_period{1000};
  std::uint64_t throttle_window_ms = 900;
  std::chrono::milliseconds throttle_delay{8};
  std::uint64_t throttle_log_period_ms = 3000;
  MoveCounts moves;
};

// The record of a piece made without a core's network state (a benchmark or
// a test of one connection), which is the default of every context below.
QosTimes& process_qos();

// A plain file, text or image chunk: the middle of a stream, which a
// writer gathering a run need not hear of one by one.
bool is_stream_chunk(const wire::Message& m);

// A key or button release, plain or in an envelope: never dropped for lack
// of room, only when the peer is gone.
bool is_release(const wire::Message& m);

void note_realtime_input(const wire::Message& m, QosTimes& qos = process_qos());

// The delay low_priority_gate would apply now (zero or throttle_delay); logs
// the throttling line at most once per period.
std::chrono::milliseconds low_priority_delay(const SocketAddr& addr, const wire::Message& m, QosTimes& qos);
// The same for a message whose class the caller knows already.
std::chrono::milliseconds low_priority_delay(const SocketAddr& addr, const wire::Message& m, wire::TrafficClass cls,
                                             QosTimes& qos);
asio::awaitable<void> low_priority_gate(const SocketAddr& addr, const wire::Message& m, QosTimes& qos = process_qos());

// Left: the caller's `leave` said, while clipboard data waited for room,
// that it goes another way.
enum class EnqueueOutcome { Queued, Dropped, Closed, Left };

// Asked now and then (at least every second) while clipboard data waits for
// room in a queue: true takes it out of the wait, not queued.
using LeaveWait = std::function<bool()>;

// Admission to a peer's primary queue by class.
asio::awaitable<EnqueueOutcome> enqueue_primary(const SocketAddr& addr, OutboundSender& sender, const wire::Message& m,
                                                QosTimes& qos = process_qos(), const LeaveWait& leave = {});
// The same, moving clipboard data onto the queue instead of copying it;
// when it was not queued it is still in `m`. Other messages are copied as
// enqueue_primary copies them.
asio::awaitable<EnqueueOutcome> enqueue_primary_taking(const SocketAddr& addr, OutboundSender& sender,
                                                       wire::Message& m, QosTimes& qos = process_qos(),
                                                       const LeaveWait& leave = {});
// The realtime fast path once the sender is known: a plain move is tried
// once, other input waits briefly, a release waits for room.
asio::awaitable<EnqueueOutcome> enqueue_realtime(const SocketAddr& addr, OutboundSender& sender, const wire::Message& m,
                                                 QosTimes& qos = process_qos());
// The same two for a plain thread (the input route thread), which blocks
// where a task would wait; only for input (never low-priority data).
EnqueueOutcome enqueue_realtime_here(const SocketAddr& addr, OutboundSender& sender, const wire::Message& m,
                                     QosTimes& qos = process_qos());
EnqueueOutcome enqueue_input_primary_here(const SocketAddr& addr, OutboundSender& sender, const wire::Message& m,
                                          QosTimes& qos = process_qos());
// true when queued, false when the bulk queue is closed (the message is
// still the caller's to send another way).
asio::awaitable<bool> enqueue_bulk(const SocketAddr& addr, OutboundSender& sender, const wire::Message& m,
                                   QosTimes& qos = process_qos());
// The same, moving the message onto the queue instead of copying it; when
// it was not queued (false) it is still in `m`.
asio::awaitable<bool> enqueue_bulk_taking(const SocketAddr& addr, OutboundSender& sender, wire::Message& m,
                                          QosTimes& qos = process_qos());

}  // namespace pondrel::peer_link
