// Latency of the input path from a tap event on machine A to the event
// posted on machine B: the tap callback and routing step, the route thread,
// the incoming dispatch and the injection thread posting on the simulated
// desk, at 125 Hz and 1000 Hz pointer rates. The peer link between the
// route thread and B's connection task is stood in for by an in-process
// channel read by a task that hands each message to the dispatch, so this
// is what the input path adds on top of the link. A plain TCP ping-pong on
// loopback (half the round trip) is measured in the same run: the ratio to
// it is the figure, independent of the machine's speed. Both ends share one
// desk folder (the desk is chosen per process).
//
//   input_path_bench [--desk files|free]
//
// --desk free: the desk's warps and posts cost nothing, so the path is
// measured alone (default files).
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/cancel_signal.hpp"
#include "incoming_dispatch/incoming_dispatch.hpp"
#include "input/route_sender.hpp"
#include "input/route_state.hpp"
#include "input/route_thread.hpp"
#include "kit/floors.hpp"
#include "kit/percentiles.hpp"
#include "mac/input/event_tap_capture.hpp"
#include "mac/input/inject_thread.hpp"
#include "mac/input/mac_local_pointer.hpp"
#include "platform/cursor.hpp"
#include "platform/sim/input_state.hpp"
#include "support/screens.hpp"
#include "support/sim_desk.hpp"

namespace {

using namespace pondrel;
using bench::steady;
using bench::Summary;
using testing::screen_at;

const SocketAddr kA = SocketAddr::v4(127, 0, 0, 1, 19877);
const SocketAddr kB = SocketAddr::v4(127, 0, 0, 2, 19877);
constexpr int kStartX = 100;  // B's x before the first move

struct PathRun {
  Summary latency;
  int sent = 0, posted = 0;
  std::size_t merged_route = 0, merged_inject = 0;
};

PathRun input_path(int events, std::chrono::microseconds period) {
  // A: capture with B's screen to the right and the pointer already on it.
  auto capture = std::make_shared<input::CaptureContext>();
  screen_layout::ScreenLayout layout;
  layout.screens = {screen_at(screen_layout::ScreenNodeId::local(), "dev-a", 0),
                    screen_at(screen_layout::ScreenNodeId::peer(kB), "dev-b", 1920)};
  capture->route_state =
      std::make_shared<input::RouteStateHandle>(layout, std::make_shared<mac::input::MacLocalPointer>());
  {
    auto s = capture->route_state->lock();
    input::set_active_screen(s.state, layout.screens[1].id, true);
    s->remote_pos = input::Point{1920.0 + kStartX, 540};
    s->park_pos = input::Point{960, 540};
  }
  auto [route_tx, route_rx] = channel::make_channel<input::RouteItem>(0);
  capture->route_sender = std::make_shared<input::RouteSender>(std::move(route_tx));
  capture->capturing = true;
  mac::input::TapContext tap;
  tap.capture = capture;
  tap.settings = {mac::input::virtual_desktop_bounds(), 1.0};

  // The link stand-in: what the route thread delivers arrives in B's incoming channel.
  auto [in_tx, in_rx] = channel::make_channel<wire::IncomingPeerMessage>(256);
  std::uint32_t frame = 0;
  input::RouteDelivery delivery;
  delivery.route = [&, in_tx = in_tx](const SocketAddr&, const std::optional<std::string>&,
                                      const wire::Message& m) mutable {
    (void)in_tx.send_blocking({kA, "dev-a", m, frame++});
  };
  std::optional<input::InputRouter> router(std::in_place, std::move(route_rx), delivery, false);
  CancelSignal route_stop;
  std::thread route_thread([&] { input::run_input_route(*router, route_stop); });

  // B: the connection task's stand-in handing each message to the dispatch,
  // and the injection thread.
  auto [inj_tx, inj_rx] = channel::make_channel<wire::IncomingPeerMessage>(0);
  incoming_dispatch::IncomingDispatch dispatch(
      incoming_dispatch::DispatchContext{std::make_shared<std::atomic<bool>>(true), std::move(inj_tx),
                                         std::make_shared<incoming_dispatch::ClipboardLanes>(), {}, false});
  asio::io_context io;
  asio::co_spawn(
      io,
      [&dispatch, in_rx = std::move(in_rx)]() mutable -> asio::awaitable<void> {
        while (auto item = co_await in_rx.async_recv())
          if (!co_await dispatch.deliver(std::move(*item))) co_return;
      },
      asio::detached);
  std::thread dispatch_thread([&] { io.run(); });

  auto echo = std::make_shared<input::EchoCells>();
  mac::input::InputInjector injector(std::move(inj_rx), std::make_shared<mac::input::InjectionState>(echo), nullptr,
                                     false);
  // B's x of each move -> when its tap event came; filled before the move can arrive.
  std::vector<std::atomic<std::int64_t>> sent_ns(4096);
  std::vector<double> latency;
  std::atomic<int> posted{0};
  std::atomic<bool> injecting{true};
  std::thread inject_thread([&] {
    while (injecting) {
      if (injector.step() != mac::input::InputInjector::Step::Injected) continue;
      auto now = steady::now().time_since_epoch().count();
      auto p = injector.state().pointer_position();
      if (!p || p->x < 0 || p->x >= static_cast<double>(sent_ns.size())) continue;
      auto at = sent_ns[static_cast<std::size_t>(p->x)].load();
      if (at == 0) continue;
      ++posted;
      latency.push_back(static_cast<double>(now - at) / 1000.0);
    }
  });

  platform::Event e;
  e.type = platform::event_type::kMouseMoved;
  e.x = 100;  // far from the parking place, so no move is taken for the park warp's echo
  e.y = 100;
  e.fields = {{platform::event_field::kMouseEventDeltaX, 1}, {platform::event_field::kMouseEventDeltaY, 0}};
  auto next = steady::now();
  for (int i = 0; i < events; ++i) {
    std::this_thread::sleep_until(next);
    next += period;
    // Where this move will land on B: one point right of the last.
    double target_x = 0;
    {
      auto s = capture->route_state->lock();
      target_x = s->remote_pos ? s->remote_pos->x - 1920 + 1 : 0;
    }
    if (target_x >= 0 && target_x < static_cast<double>(sent_ns.size()))
      sent_ns[static_cast<std::size_t>(target_x)] = steady::now().time_since_epoch().count();
    (void)mac::input::event_tap_callback(e.type, e, &tap);
  }
  // Until the pipeline has been quiet for a while.
  for (int last = -1; last != posted.load();) {
    last = posted.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  injecting = false;
  inject_thread.join();
  route_stop.fire();
  route_thread.join();
  const auto merged_route = router->stats().merged_moves;
  router.reset();  // the link's last senders go, and its reader ends
  in_tx = {};
  delivery = {};
  dispatch_thread.join();

  PathRun r;
  r.latency = bench::summarise(latency);
  r.sent = events;
  r.posted = posted.load();
  r.merged_route = merged_route;
  r.merged_inject = injector.merged_moves();
  return r;
}

void print(const char* name, const PathRun& r, const Summary& floor) {
  std::printf("%-28s p50 %8.1f us  p99 %8.1f us  max %8.1f us  ratio p50 %.1f p99 %.1f  sent %d posted %d merged "
              "route %zu inject %zu other %d\n",
              name, r.latency.p50_us, r.latency.p99_us, r.latency.max_us, r.latency.p50_us / floor.p50_us,
              r.latency.p99_us / floor.p99_us, r.sent, r.posted, r.merged_route, r.merged_inject,
              r.sent - r.posted - static_cast<int>(r.merged_route + r.merged_inject));
}

}  // namespace

int main(int argc, char** argv) {
  const bool desk_free = argc > 2 && std::string(argv[1]) == "--desk" && std::string(argv[2]) == "free";
  const pondrel::testing::SimDesk desk;

  const Summary floor = bench::tcp_ping_pong(8, 200, 3000);
  std::printf("%-28s p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", "plain TCP ping-pong (half)", floor.p50_us,
              floor.p99_us, floor.max_us);
  const Summary desk_cost = bench::desk_cost(500);
  std::printf("%-28s p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", "desk: one warp + one post", desk_cost.p50_us,
              desk_cost.p99_us, desk_cost.max_us);
  std::printf("desk %s\n", desk_free ? "calls free" : "files");
  platform::sim::set_input_posting_free(desk_free);
  print("input path at 125 Hz", input_path(250, std::chrono::microseconds(8000)), floor);
  print("input path at 1000 Hz", input_path(1000, std::chrono::microseconds(1000)), floor);
  return 0;
}
