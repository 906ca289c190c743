#include "input_ends.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <thread>

#include "core/input_side.hpp"
#include "incoming_dispatch/incoming_dispatch.hpp"
#include "input/route_sender.hpp"
#include "input/route_state.hpp"
#include "mac/input/inject_thread.hpp"
#include "mac/input/mac_local_pointer.hpp"
#include "platform/event_tap.hpp"
#include "support/screens.hpp"

namespace pondrel::bench {

using testing::screen_at;

namespace {

// The product starts its route and injection threads once, long before a
// move comes; each run here starts its own, so it waits for them before the
// first move is timed, or that move pays a thread's start-up.
template <class Shortcut>
void wait_attached(Shortcut& shortcut) {
  const auto give_up = steady::now() + std::chrono::seconds(2);
  while (!shortcut.attached() && steady::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

void LatencyProbe::reset(std::size_t moves) {
  for (auto& s : slots_) s.store(0);
  std::lock_guard lock(mu_);
  tap_ns_.assign(moves, 0);
  routed_ns_ = std::vector<std::atomic<std::int64_t>>(moves);
  dispatched_ns_ = std::vector<std::atomic<std::int64_t>>(moves);
  stages_ = {};
  next_unshown_ = 0;
  shown_.clear();
  posted_.clear();
}

void LatencyProbe::tapped(std::size_t seq, int x, steady::time_point at) {
  if (seq >= tap_ns_.size() || x < 0 || static_cast<std::size_t>(x) >= slots_.size()) return;
  // The tap time is written before the slot is published, so the injection
  // thread that finds the slot sees the time.
  tap_ns_[seq] = at.time_since_epoch().count();
  slots_[static_cast<std::size_t>(x)].store(static_cast<std::int64_t>(seq) + 1);
}

void LatencyProbe::posted(double x, steady::time_point now) {
  if (x < 0 || x >= static_cast<double>(slots_.size())) return;
  // A slot is used once: a later move to the same x needs a fresh tap.
  const auto tagged = slots_[static_cast<std::size_t>(x)].exchange(0);
  if (tagged == 0) return;
  const auto seq = static_cast<std::size_t>(tagged - 1);
  const auto now_ns = now.time_since_epoch().count();
  auto us = [&](std::size_t i) { return static_cast<double>(now_ns - tap_ns_[i]) / 1000.0; };
  std::lock_guard lock(mu_);
  posted_.push_back(us(seq));
  const auto routed = routed_ns_[seq].load(), dispatched = dispatched_ns_[seq].load();
  if (routed != 0 && dispatched != 0) {
    stages_.to_route_us.push_back(static_cast<double>(routed - tap_ns_[seq]) / 1000.0);
    stages_.across_link_us.push_back(static_cast<double>(dispatched - routed) / 1000.0);
    stages_.to_post_us.push_back(static_cast<double>(now_ns - dispatched) / 1000.0);
  }
  for (; next_unshown_ <= seq; ++next_unshown_) shown_.push_back(us(next_unshown_));
}

std::vector<double> LatencyProbe::shown_us() const {
  std::lock_guard lock(mu_);
  return shown_;
}

void LatencyProbe::reached(Stage stage, double x, steady::time_point at) {
  if (x < 0 || x >= static_cast<double>(slots_.size())) return;
  const auto tagged = slots_[static_cast<std::size_t>(x)].load();
  if (tagged == 0) return;
  const auto seq = static_cast<std::size_t>(tagged - 1);
  auto& times = stage == Stage::RoutedOnA ? routed_ns_ : dispatched_ns_;
  if (seq < times.size()) times[seq].store(at.time_since_epoch().count());
}

LatencyProbe::StageTimes LatencyProbe::stages() const {
  std::lock_guard lock(mu_);
  return stages_;
}

std::vector<double> LatencyProbe::posted_us() const {
  std::lock_guard lock(mu_);
  return posted_;
}

TapSide::TapSide(std::shared_ptr<peer_link::NetState> a, const SocketAddr& b_addr, LatencyProbe& probe) {
  capture_ = std::make_shared<input::CaptureContext>();
  screen_layout::ScreenLayout layout;
  layout.screens = {screen_at(screen_layout::ScreenNodeId::local(), a->local_device_id, 0),
                    screen_at(screen_layout::ScreenNodeId::peer(b_addr), "bench-b", kRemoteOriginX)};
  capture_->route_state =
      std::make_shared<input::RouteStateHandle>(layout, std::make_shared<mac::input::MacLocalPointer>());
  {
    auto s = capture_->route_state->lock();
    input::set_active_screen(s.state, layout.screens[1].id, true);
    s->remote_pos = input::Point{static_cast<double>(kRemoteOriginX + kSweepLow), 540};
    s->park_pos = input::Point{960, 540};
    s->last_local_pos = input::Point{960, 540};  // the pointer has been on B for a while
  }
  auto [route_tx, route_rx] = channel::make_channel<input::RouteItem>(0);
  auto shortcut = std::make_shared<input::RouteShortcut>();
  capture_->route_sender = std::make_shared<input::RouteSender>(std::move(route_tx), shortcut);
  capture_->capturing = true;
  tap_.capture = capture_;
  tap_.settings = {mac::input::virtual_desktop_bounds(), 1.0};
  auto delivery = core::peer_link_delivery(std::move(a));
  delivery.route = [this, route = std::move(delivery.route), &probe](const SocketAddr& to,
                                                                     const std::optional<std::string>& device,
                                                                     const wire::Message& m) {
    const auto start = steady::now();
    if (auto* mv = std::get_if<wire::MouseMove>(&m)) probe.reached(LatencyProbe::Stage::RoutedOnA, mv->dx, start);
    route(to, device, m);
    longest_delivery_us_ =
        std::max(longest_delivery_us_, std::chrono::duration<double, std::micro>(steady::now() - start).count());
  };
  // A move the tap delivers itself reaches the route stage there.
  delivery.route_move_at_once = [at_once = std::move(delivery.route_move_at_once), &probe](
                                    const SocketAddr& to, const std::optional<std::string>& device,
                                    const wire::Message& m) {
    if (auto* mv = std::get_if<wire::MouseMove>(&m)) probe.reached(LatencyProbe::Stage::RoutedOnA, mv->dx, steady::now());
    return at_once(to, device, m);
  };
  router_.emplace(std::move(route_rx), std::move(delivery), false, std::move(shortcut));
  thread_ = std::thread([this] { input::run_input_route(*router_, stop_); });
  wait_attached(*router_->shortcut());
}

TapSide::~TapSide() { (void)stop(); }

void TapSide::tap(std::size_t seq, int dx, LatencyProbe& probe) {
  platform::Event e;
  e.type = platform::event_type::kMouseMoved;
  e.x = 100;  // far from the parking place, so no move is taken for the park warp's echo
  e.y = 100;
  e.fields = {{platform::event_field::kMouseEventDeltaX, dx}, {platform::event_field::kMouseEventDeltaY, 0}};
  std::optional<double> before;
  {
    auto s = capture_->route_state->lock();
    if (s->remote_pos) before = s->remote_pos->x;
  }
  const auto at = steady::now();
  if (before) probe.tapped(seq, static_cast<int>(*before) - kRemoteOriginX + dx, at);
  (void)mac::input::event_tap_callback(e.type, e, &tap_);
  callback_us_.push_back(std::chrono::duration<double, std::micro>(steady::now() - at).count());
}

input::RouteThreadStats TapSide::stop() {
  if (!stopped_) {
    stopped_ = true;
    stop_.fire();
    thread_.join();
  }
  return router_->stats();
}

InjectSide::InjectSide(CoreStack& b, LatencyProbe& probe) {
  auto [clip_tx, clip_rx] = channel::make_channel<wire::IncomingPeerMessage>(128);
  clip_.emplace(std::move(clip_rx));
  incoming_dispatch::DispatchContext ctx;
  ctx.running = running_;
  auto [inj_tx, inj_rx] = channel::make_channel<wire::IncomingPeerMessage>(0);
  ctx.inject = std::move(inj_tx);
  auto shortcut = std::make_shared<mac::input::InjectShortcut>();
  ctx.inject_shortcut = shortcut;
  ctx.clipboard_lanes = std::make_shared<incoming_dispatch::ClipboardLanes>();
  auto feed = ctx.clipboard_lanes->take_feed();
  // Asked of every input item just before it goes to the injection thread.
  ctx.deleted_peer = [&probe](const wire::IncomingPeerMessage& item) {
    if (auto* mv = std::get_if<wire::MouseMove>(&item.message))
      probe.reached(LatencyProbe::Stage::DispatchedOnB, mv->dx, steady::now());
    return false;
  };
  // Before the link comes up: connections take the outlet when they start.
  b.net->incoming = peer_link::IncomingOutlet(std::make_shared<incoming_dispatch::IncomingDispatch>(std::move(ctx)));
  incoming_dispatch::spawn_clipboard_lanes(b.io.get_executor(), std::move(feed), std::move(clip_tx));

  thread_ = std::thread([this, &probe, shortcut, items = std::move(inj_rx)]() mutable {
    auto echo = std::make_shared<input::EchoCells>();
    mac::input::InputInjector injector(std::move(items), std::make_shared<mac::input::InjectionState>(echo), nullptr,
                                       false, shortcut);
    // As run_input_injector opens it, with the probe after each post.
    shortcut->attach([&](wire::IncomingPeerMessage& item) {
      if (!injector.inject_at_once(item)) return false;
      const auto now = steady::now();
      ++injected_;
      if (auto p = injector.state().pointer_position()) probe.posted(p->x, now);
      return true;
    });
    while (running_->load()) {
      if (injector.step(std::chrono::milliseconds(50)) != mac::input::InputInjector::Step::Injected) continue;
      const auto now = steady::now();
      ++injected_;
      inject_merged_ = injector.merged_moves();
      if (auto p = injector.state().pointer_position()) probe.posted(p->x, now);
    }
    shortcut->detach();
  });
  wait_attached(*shortcut);
}

InjectSide::~InjectSide() {
  running_->store(false);
  thread_.join();
}

}  // namespace pondrel::bench
