#include "peer_link/connection.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include <fmt/format.h>

#include "common/printable.hpp"
#include "peer_link/clipboard_activity.hpp"
#include "peer_link/direct_write.hpp"
#include "peer_link/frame_io.hpp"
#include "peer_link/handshake.hpp"
#include "peer_link/link_io.hpp"
#include "peer_link/link_watch.hpp"
#include "peer_link/net_trace.hpp"
#include "peer_link/peer_texts.hpp"
#include "peer_link/peer_writer.hpp"
#include "peer_link/routed_relay.hpp"
#include "wire/message_summary.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::peer_link {

namespace {

using steady = std::chrono::steady_clock;

std::atomic<std::uint64_t> g_connection_counter{1};

// The most frames handed over together: as many as a clipboard lane passes
// on in one turn.
constexpr std::size_t kDeliverRun = 64;

// The shortest limit the watch of a link is given: any read or write.
std::chrono::milliseconds shortest_limit(const LinkTimings& t) {
  return std::min({t.idle, t.clipboard_idle, t.write, t.clipboard_write});
}

// The peer whose link brought a message: its address and device id.
struct Via {
  const SocketAddr& addr;
  const std::string& device;
};

// The seven kinds that also become core events.
std::optional<PeerEvent> make_event(const wire::Message& m, const std::string& device, const SocketAddr& addr,
                                    const Via& via) {
  if (auto* v = std::get_if<wire::ScreenInfo>(&m)) return PeerScreenInfo{device, addr, v->w, v->h, v->x, v->y, v->scale_milli};
  if (auto* v = std::get_if<wire::ScreenLayout>(&m))
    return RemoteLayout{device,     addr,       v->layout_version, v->layout_source_id, v->screens,
                        v->deleted, v->recent,  via.addr,          via.device};
  if (auto* v = std::get_if<wire::ScreenShareState>(&m))
    return RemoteShareState{device, addr, v->online, v->enabled, v->enabled_version, v->enabled_source_id, via.device};
  if (auto* v = std::get_if<wire::InputDevices>(&m)) return RemoteInputDevices{device, addr, v->devices};
  if (std::holds_alternative<wire::InputDevicesRequest>(m)) return InputDevicesRequested{device, addr};
  if (auto* v = std::get_if<wire::InputDeviceSharing>(&m))
    return RemoteInputDeviceSharing{device,     addr, v->owner_device_id, v->input_device_id, v->shared,
                                    v->sharing_version, v->sharing_source_id};
  if (auto* v = std::get_if<wire::ScreenshotRequest>(&m)) return ScreenshotRequested{device, addr, v->request_id};
  return std::nullopt;
}

std::optional<PeerEvent> event_for(const wire::Message& m, const std::string& device, const SocketAddr& addr,
                                   const Via& via) {
  auto event = make_event(m, device, addr, via);
  if (event) bound_peer_texts(*event);
  return event;
}

class Connection {
 public:
  explicit Connection(ConnectionInputs in) : in_(std::move(in)) {}

  asio::awaitable<Result<void>> run() {
    socket_ = std::make_shared<asio::ip::tcp::socket>(std::move(in_.socket));
    const auto strand = co_await asio::this_coro::executor;
    // A full handshake table may give this connection's slot to a newer
    // one: the socket is closed then, on this strand, which ends whichever
    // handshake step is waiting.
    CancelSignal::Subscription given_away;
    if (in_.handshake_slot.held())
      given_away = in_.handshake_slot.given_away().on_fire(
          [strand, socket = std::weak_ptr<asio::ip::tcp::socket>(socket_)] {
            asio::post(strand, [socket] {
              if (auto s = socket.lock()) close_socket(*s);
            });
          });
    auto link = co_await frame_hello(in_, socket_);
    if (!link) co_return unexpected(link.error());
    link_ = std::make_shared<SocketLink>(SocketLink{socket_, std::move(link->writer), std::move(link->reader)});
    // Not a conditional expression: g++ 12 destroys both branches' results.
    Result<std::optional<PeerHello>> peer = fail(ErrorKind::Other, "");
    if (in_.role == Role::Client)
      peer = co_await client_auth(in_, link_);
    else
      peer = co_await server_auth(in_, link_);
    // Given back first: from then on the slot cannot go to anyone, so a
    // connection not told by now never will be, and one told goes even if
    // its handshake got through meanwhile (its close is on its way).
    const CancelSignal slot_given = in_.handshake_slot.given_away();
    in_.handshake_slot.reset();
    if (!peer || slot_given.fired()) {
      close_socket(*socket_);
      if (slot_given.fired()) co_return unexpected(slot_given_away());
      co_return unexpected(peer.error());
    }
    // A bulk channel: its own task owns the socket now.
    if (!*peer) co_return Result<void>{};
    peer_ = std::move(**peer);
    // What this link delivers waits, when it must, on nothing but its own.
    in_.incoming = in_.incoming.for_link();
    watch_ = std::make_shared<LinkWatch>(strand, socket_, shortest_limit(in_.timings),
                                         [this] { return read_limit_passed(); });
    if (auto r = register_peer(); !r) {
      close_socket(*socket_);
      co_return r;
    }
    auto result = co_await announced();
    co_return co_await finish(std::move(result));
  }

 private:
  Result<void> register_peer() {
    canonical_ = canonical_peer_address(in_.raw_addr, peer_.listen_port);
    link_key_ = canonical_.to_string();
    connection_id_ = g_connection_counter.fetch_add(1);
    auto [sender, receiver] = make_outbound_queue();
    queue_ = std::move(receiver);
    direct_ = std::make_shared<DirectWrite>(link_, in_.group_key, watch_, [nudge = queue_.nudge_handle()] { nudge(); });
    PeerEntry entry;
    entry.group_id = in_.share_name;
    entry.device_id = peer_.device_id;
    entry.outbound_sender = std::move(sender);
    entry.link_key = in_.group_key;
    entry.connection_id = connection_id_;
    entry.direct_write = direct_;
    entry.outbound = in_.role == Role::Client;
    // Out of the table (new credentials, or a newer link to the same
    // machine), nothing can be sent on this link any more and what it brings
    // must not count as coming from a peer of ours.
    entry.leave_notice = std::make_shared<LeaveNotice>([watch = std::weak_ptr<LinkWatch>(watch_)] {
      if (auto w = watch.lock()) w->end_for(LinkWatch::Ending::LeftTable);
    });
    switch (in_.peers->register_connection(canonical_, std::move(entry), in_.local_device_id)) {
      case Registration::Registered:
        return {};
      case Registration::Suppressed:
        return fail(ErrorKind::ConnectionAborted, "duplicate peer connection suppressed by direction policy");
      case Registration::Full:
        return fail(ErrorKind::ConnectionAborted,
                    fmt::format("links to {} machines already, the most a layout shows", kMaxPeerLinks));
    }
    return {};
  }

  asio::awaitable<Result<void>> announced() {
    const bool authoritative = in_.peer_count > peer_.peer_count ||
                               (in_.peer_count == peer_.peer_count && in_.role == Role::Server);
    emit(PeerConnected{peer_.device_id, peer_.machine_name, in_.share_name, canonical_, authoritative});
    net_log().info("Peer {} ({}, {}) authenticated via {} local_peers={} peer_peers={} local_layout_authoritative={}",
                   canonical_.to_string(), printable(peer_.device_id), printable(peer_.machine_name),
                   in_.raw_addr.to_string(), in_.peer_count, peer_.peer_count, authoritative);

    wire::Message screen = wire::ScreenInfo{0, 0, 0, 0, 1000};
    auto sw = co_await write_frame(link_, in_.group_key, screen, in_.timings.initial_screen_info,
                                   "initial screen info timeout");
    if (!sw) co_return unexpected(sw.error());
    watch_->start();

    auto ex = co_await asio::this_coro::executor;
    WriterInputs w;
    w.addr = canonical_;
    w.queue = std::move(queue_);
    auto link = link_;
    auto key = in_.group_key;
    // The writer's writes are bounded by the connection's one watch, not by
    // a timer raced against each write.
    w.write = [link, key, watch = watch_](const wire::Message& m, std::chrono::milliseconds limit) {
      return write_frame_watched(link, key, watch, m, limit, "write timeout");
    };
    w.write_run = [link, key, watch = watch_, sealed = std::make_shared<std::vector<std::uint8_t>>()](
                      std::span<const wire::Message> run, std::chrono::milliseconds limit) {
      return write_frames_watched(link, key, watch, run, limit, "write timeout", *sealed);
    };
    w.stop = writer_stop_;
    w.clipboard = clipboard_;
    w.timings = in_.timings;
    w.qos = in_.qos;
    w.direct = direct_;
    asio::co_spawn(ex, run_peer_writer(std::move(w)), asio::detached);

    const auto stopped = in_.stop.on_fire([watch = std::weak_ptr<LinkWatch>(watch_)] {
      if (auto w = watch.lock()) w->end_for(LinkWatch::Ending::Stopped);
    });
    auto r = co_await read_loop();
    co_return r;
  }

  // Asked by the watch when a read has waited its whole limit: while
  // clipboard data is active the wait goes on, else the link is idle.
  std::optional<steady::time_point> read_limit_passed() {
    if (clipboard_->active(unix_time_ms(*in_.qos->clock))) {
      net_log().debug("Peer {} read timed out after {}ms while clipboard data is active; extending idle wait",
                      canonical_.to_string(), read_limit_.count());
      read_limit_ = in_.timings.clipboard_idle;
      return steady::now() + read_limit_;
    }
    net_log().debug("Connection to {} became idle after {} seconds", canonical_.to_string(),
                    std::chrono::duration_cast<std::chrono::seconds>(in_.timings.idle).count());
    return std::nullopt;
  }

  // How reading ends when the watch says it ends: none while it goes on.
  std::optional<Result<std::optional<wire::Message>>> ending() {
    switch (watch_->ending()) {
      case LinkWatch::Ending::None:
        return std::nullopt;
      case LinkWatch::Ending::Stopped:
        return std::optional<wire::Message>();
      case LinkWatch::Ending::LeftTable:
        net_log().info("Peer {} left the peer table; closing its connection", canonical_.to_string());
        return std::optional<wire::Message>();
      case LinkWatch::Ending::ReadLimit:
        return fail(ErrorKind::TimedOut, "peer idle timeout");
    }
    return std::nullopt;
  }

  // Reads a frame, or tells why reading ends.
  asio::awaitable<Result<std::optional<wire::Message>>> next_frame() {
    for (;;) {
      if (auto end = ending()) co_return std::move(*end);
      auto m = co_await read_encrypted_frame(*link_->socket, link_->reader, in_.group_key, kBulkFrameReadStep);
      if (m) co_return std::optional<wire::Message>(std::move(*m));
      if (auto end = ending()) co_return std::move(*end);
      // A write past its limit cancels the socket's operations; this side
      // goes on reading until the peer gives up on the link.
      if (m.error().kind != ErrorKind::Interrupted || !watch_->write_was_cut()) co_return unexpected(m.error());
    }
  }

  // Whether bytes wait to be read already, in the frame reader or the
  // socket: a read then brings what came while earlier ones were handled.
  bool bytes_waiting() {
    if (link_->reader.buffered() > 0) return true;
    asio::error_code ec;
    return link_->socket->available(ec) > 0 && !ec;
  }

  asio::awaitable<Result<void>> read_loop() {
    std::deque<wire::IncomingPeerMessage> run;
    for (;;) {
      const auto start = steady::now();
      const bool active = clipboard_->active(unix_time_ms(*in_.qos->clock));
      read_limit_ = active ? in_.timings.clipboard_idle : in_.timings.idle;
      watch_->read_by(start + read_limit_);
      if (in_.stall && (!read_since_ || !bytes_waiting())) read_since_ = in_.stall->now();
      auto next = co_await next_frame();
      watch_->read_done();
      // Before the next read begins: a stall this read waited through ends
      // here, and what that read brings did not wait through it.
      if (in_.stall) in_.stall->note_running();
      if (!next) co_return unexpected(next.error());
      if (!*next) co_return Result<void>{};
      if (in_.reach) in_.reach->link_heard(peer_.device_id);
      // The frames one socket read brought in behind this one are opened
      // without waiting, and a run of clipboard data among them goes on in
      // one hand-over: the link's clipboard lane is woken per read, not per
      // chunk.
      std::optional<wire::Message> m = std::move(**next);
      while (m) {
        if (!co_await on_frame(std::move(*m), start, run)) co_return Result<void>{};
        if (run.size() >= kDeliverRun || watch_->ending() != LinkWatch::Ending::None) break;
        m = wire::read_encrypted_frame(link_->reader, in_.group_key);
      }
      if (!co_await deliver_run(run)) co_return Result<void>{};
    }
  }

  // One frame read: what it tells the link, then its delivery, either in
  // `run` (clipboard data, handed over with the run) or on its own, after
  // the run before it. false when the core no longer takes messages.
  asio::awaitable<bool> on_frame(wire::Message m, steady::time_point start,
                                 std::deque<wire::IncomingPeerMessage>& run) {
    const wire::FrameInfo info = link_->reader.last_frame();
    const auto frame = info.counter;
    const bool data = is_clipboard_data(m);
    if (data) clipboard_->extend(unix_time_ms(*in_.qos->clock), in_.timings.clipboard_active);
    const bool trace = net_trace_enabled();
    if (trace) write_trace("recv", canonical_, frame, m, micros_since(start), frame_figures(info));
    if (std::holds_alternative<wire::Heartbeat>(m)) co_return true;
    // Traced, each message keeps its own delivery line.
    if (data && !trace && !std::holds_alternative<wire::Routed>(m)) {
      run.push_back(wire::IncomingPeerMessage{canonical_, peer_.device_id, std::move(m), frame});
      co_return true;
    }
    if (!co_await deliver_run(run)) co_return false;
    if (auto* offer = std::get_if<wire::ClipFilesOffer>(&m)) mark_incoming_batch(*offer);
    if (auto* env = std::get_if<wire::Routed>(&m)) co_return co_await on_routed(*env, frame);
    if (wire::is_realtime_input(m)) co_return co_await take_input(nullptr, std::move(m), frame);
    co_return co_await deliver(std::move(m), peer_.device_id, canonical_, frame);
  }

  asio::awaitable<bool> deliver_run(std::deque<wire::IncomingPeerMessage>& run) {
    if (run.empty()) co_return true;
    co_return co_await in_.incoming.deliver_batch(run);
  }

  void mark_incoming_batch(const wire::ClipFilesOffer& offer) {
    std::uint64_t total = 0;
    for (const auto& f : offer.files) total += f.size;
    if (total <= 0x80000) return;
    in_.peers->with_entry(canonical_, [&](PeerEntry& e) {
      e.bulk_batches.insert(offer.batch_id);
      for (const auto& f : offer.files) e.bulk_file_ids.insert(f.id);
      net_log().info("[net:qos] incoming batch={} marked as low-priority clipboard transfer total_size={} files={}",
                     offer.batch_id, total, offer.files.size());
    });
  }

  void log_drop(const RoutedHandling& h, const wire::Routed& env) {
    if (h.drop == RoutedHandling::Drop::OlderMove)
      net_log().info_limited("[net:route] not posting a move older than one taken origin={} seq={}",
                             printable(env.origin_device_id), env.origin_seq);
    if (h.drop == RoutedHandling::Drop::NonRelayableBroadcast && h.inner)
      net_log().warn_limited("[net:route] dropping non-relayable broadcast route origin={} seq={} msg={} {}",
                             printable(env.origin_device_id), env.origin_seq, wire::message_kind_name(*h.inner),
                             wire::message_summary(*h.inner));
  }

  InputOrder& input_order() { return in_.input_order ? *in_.input_order : own_input_order_; }

  // Input for this core, read from the peer itself (`env` null, the message
  // in `direct`) or carried from far in an envelope: the check that this is
  // the first copy and the hand-over are one step (input_order.hpp). false
  // when the core no longer takes messages.
  asio::awaitable<bool> take_input(const wire::Routed* env, std::optional<wire::Message> direct,
                                   std::optional<std::uint32_t> frame) {
    const bool trace = net_trace_enabled();
    const auto start = steady::now();
    std::optional<wire::IncomingPeerMessage> traced;
    std::optional<wire::IncomingPeerMessage> waiting;
    InputHandOver handed = InputHandOver::Taken;
    input_order().step([&] {
      std::optional<wire::IncomingPeerMessage> item;
      if (env)
        item = first_copy(*env, frame);
      else
        item = wire::IncomingPeerMessage{canonical_, peer_.device_id, std::move(*direct), frame};
      if (!item) return;
      item->read_since = read_since_;
      if (trace) traced = wire::IncomingPeerMessage{item->addr, std::nullopt, item->message, frame};
      handed = in_.incoming.hand_over_input(*item);
      if (handed == InputHandOver::Wait) waiting = std::move(*item);
    });
    if (handed == InputHandOver::Closed) co_return false;
    // Only a plain channel makes input wait (tests and tools).
    if (waiting && !co_await in_.incoming.deliver(std::move(*waiting))) co_return false;
    if (traced) write_trace("deliver", traced->addr, frame, traced->message, micros_since(start), "incoming_queue=app");
    co_return true;
  }

  // The message of an envelope for this core when it is the first copy to
  // come here and is to be taken (within the step of take_input).
  std::optional<wire::IncomingPeerMessage> first_copy(const wire::Routed& env, std::optional<std::uint32_t> frame) {
    auto h = handle_routed(env, in_.local_device_id, *in_.routed_seen, steady::now(), in_.newest_moves);
    log_drop(h, env);
    if (!h.deliver || !h.inner) return std::nullopt;
    // The first copy of a message for this core: the way it came answers.
    if (in_.reach) in_.reach->brought_first(peer_.device_id, env.origin_device_id);
    return wire::IncomingPeerMessage{env.origin_addr.value_or(canonical_), env.origin_device_id, std::move(*h.inner),
                                     frame};
  }

  asio::awaitable<bool> on_routed(const wire::Routed& env, std::optional<std::uint32_t> frame) {
    if (in_.reach) note_envelope(*in_.reach, peer_.device_id, in_.local_device_id, env, kMaxOriginLength);
    const bool input = wire::classify_envelope(env) == wire::TrafficClass::RealtimeInput;
    if (input && env.target_device_id == in_.local_device_id) co_return co_await take_input(&env, std::nullopt, frame);
    RoutedHandling h;
    if (input) {
      // Input passed on to a far machine: the check that this is the first
      // copy and its place in the lanes are one step, as for input taken
      // here (input_order.hpp), so the copies go on in the order first seen.
      input_order().step([&] {
        h = handle_routed(env, in_.local_device_id, *in_.routed_seen, steady::now(), in_.newest_moves);
        log_drop(h, env);
        if (h.relay && h.inner && in_.relay) in_.relay->pass_on_input(canonical_, *h.relay, *h.inner, read_since_);
      });
    } else {
      h = handle_routed(env, in_.local_device_id, *in_.routed_seen, steady::now(), in_.newest_moves);
      log_drop(h, env);
      // Where it goes and what paces it are the relay's to decide; this
      // link reads on once it is in the lanes of the peers it goes to.
      if (h.relay && h.inner && in_.relay) co_await in_.relay->pass_on(canonical_, *h.relay, *h.inner, read_since_);
    }
    if (h.deliver && h.inner) {
      // The first copy of a message for this core: the way it came answers.
      if (in_.reach && env.target_device_id == in_.local_device_id)
        in_.reach->brought_first(peer_.device_id, env.origin_device_id);
      SocketAddr from = env.origin_addr.value_or(canonical_);
      co_return co_await deliver(std::move(*h.inner), env.origin_device_id, from, frame);
    }
    co_return true;
  }

  // false when the core no longer takes messages.
  asio::awaitable<bool> deliver(wire::Message m, std::string device, SocketAddr addr,
                                std::optional<std::uint32_t> frame) {
    if (auto* layout = std::get_if<wire::ScreenLayout>(&m))
      net_log().warn_limited_for(
          link_key_,
          "[net:layout] recv from={} peer_device={} origin_device={} source={} version={} screens={} deleted={} "
          "recent={}",
          addr.to_string(), printable(peer_.device_id), printable(device), layout->layout_source_id,
          layout->layout_version, layout->screens.size(), layout->deleted.size(), layout->recent.size());
    // Before the core hears of it: the core asks the table what the link
    // still reaches as it applies the message.
    std::vector<OutOfReach> lost;
    if (in_.reach) lost = note_delivered(*in_.reach, device, m);
    if (auto ev = event_for(m, device, addr, Via{canonical_, peer_.device_id})) {
      if (in_.event_room) co_await in_.event_room();
      emit(std::move(*ev));
    }
    if (!co_await tell_out_of_reach(std::move(lost))) co_return false;
    const bool trace = net_trace_enabled();
    std::optional<wire::Message> copy;
    if (trace) copy = m;
    const auto start = steady::now();
    wire::IncomingPeerMessage item{addr, std::move(device), std::move(m), frame};
    item.read_since = read_since_;
    if (!co_await in_.incoming.deliver(std::move(item))) co_return false;
    if (trace) write_trace("deliver", addr, frame, *copy, micros_since(start), "incoming_queue=app");
    co_return true;
  }

  // Each machine that left the reach of every link, and is not linked here,
  // is news about that sender for whoever holds something of it (its keys
  // held down, its transfers). false when the core no longer takes messages.
  asio::awaitable<bool> tell_out_of_reach(std::vector<OutOfReach> lost) {
    for (auto& machine : lost) {
      if (in_.peers->has_device(machine.device_id)) continue;
      net_log().info_limited("[net:route] machine out of reach device={} via={}", printable(machine.device_id),
                     canonical_.to_string());
      wire::IncomingPeerMessage note{machine.addr.value_or(SocketAddr{}), std::move(machine.device_id), {},
                                     std::nullopt, wire::SenderNote::OutOfReach};
      if (!co_await in_.incoming.deliver(std::move(note))) co_return false;
    }
    co_return true;
  }

  void emit(PeerEvent ev) {
    if (in_.events) in_.events(std::move(ev));
  }

  asio::awaitable<Result<void>> finish(Result<void> result) {
    watch_->close();
    writer_stop_.fire();
    if (direct_) direct_->close();
    close_socket(*socket_);
    // Also ended when someone else took the entry out and no newer link to
    // the machine exists: the core still counts it as connected until told.
    const bool ended = in_.peers->remove_if_owned(canonical_, peer_.device_id, connection_id_) ||
                       !in_.peers->has_device(peer_.device_id);
    if (!ended) {
      net_log().debug("Ignoring stale disconnect for {} connection_id={}", canonical_.to_string(), connection_id_);
      co_return result;
    }
    // Before the core hears of it, as for what the link delivered.
    std::vector<OutOfReach> lost;
    if (in_.reach) lost = in_.reach->link_ended(peer_.device_id);
    emit(PeerDisconnected{peer_.device_id, canonical_});
    net_log().info("Peer {} disconnected", canonical_.to_string());
    // Behind everything this link delivered, so the peer's input still on
    // its way is injected first and what it holds down is let go after.
    wire::IncomingPeerMessage note{canonical_, peer_.device_id, {}, std::nullopt, wire::SenderNote::LinkEnded};
    // A core that no longer listens holds nothing for it.
    if (co_await in_.incoming.deliver(std::move(note))) (void)co_await tell_out_of_reach(std::move(lost));
    co_return result;
  }

  ConnectionInputs in_;
  SocketPtr socket_;
  std::shared_ptr<SocketLink> link_;
  PeerHello peer_;
  SocketAddr canonical_;
  std::string link_key_;  // canonical_ as the key of this link's limited log lines
  std::uint64_t connection_id_ = 0;
  OutboundReceiver queue_;
  std::shared_ptr<DirectWrite> direct_;
  CancelSignal writer_stop_;
  std::shared_ptr<ClipboardActivity> clipboard_ = std::make_shared<ClipboardActivity>();
  std::shared_ptr<LinkWatch> watch_;
  std::chrono::milliseconds read_limit_{};  // of the read in progress
  // Since when the bytes the reads bring now may have been waiting: the
  // start of the read that found none waiting before it.
  std::optional<Clock::Instant> read_since_;
  InputOrder own_input_order_;  // without the core's (a link on its own)
};

}  // namespace

std::string_view role_text(Role r) { return r == Role::Client ? "client" : "server"; }

SocketAddr canonical_peer_address(const SocketAddr& raw, std::uint16_t announced_port) {
  if (announced_port == 0) return raw;
  SocketAddr a = raw;
  a.port = announced_port;
  a.flowinfo = 0;
  a.scope_id = 0;
  return a;
}

asio::awaitable<Result<void>> run_peer_connection(ConnectionInputs in) {
  Connection c(std::move(in));
  auto r = co_await c.run();
  co_return r;
}

void report_connection_error(const SocketAddr& raw_addr, const Error& e) {
  if (e.kind == ErrorKind::ConnectionAborted && e.text.find("duplicate peer connection suppressed") != std::string::npos)
    net_log().debug("Peer {} duplicate connection suppressed: {}", raw_addr.to_string(), e.text);
  else if (e.kind == ErrorKind::ConnectionAborted && e.text == kSlotGivenAwayText)
    // The accept that took the slot logged it already.
    net_log().debug("Peer {} error: {}", raw_addr.to_string(), e.text);
  else
    net_log().warn_limited("Peer {} error: {}", raw_addr.to_string(), e.text);
}

}  // namespace pondrel::peer_link
