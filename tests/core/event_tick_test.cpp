// The network events of the main loop under a flood: a tick applies a
// bounded share of what waits, in arrival order, and does what follows a
// change (the layout saved and broadcast, a peer's question answered) once
// for everything it applied. The rest waits for the next tick, so the status
// file keeps its schedule.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <map>

#include "core/core_fixture.hpp"
#include "config/layout_file.hpp"
#include "core/net_events.hpp"
#include "peer_link/peer_table.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "wire/codec.hpp"
#include "wire/message_summary.hpp"
#include "wire/routed.hpp"

namespace pondrel::core::testing {
namespace {

const SocketAddr kFlooder = SocketAddr::v4(192, 0, 2, 30, 19877);
constexpr std::uint64_t kBase = std::uint64_t{1} << 50;

class EventTick : public CoreFixture {
 protected:
  void SetUp() override {
    start();
    // The sends the tick starts run on this runtime, to a peer whose queue
    // the test reads.
    state->net->executor = io.get_executor();
    auto [sender, receiver] = peer_link::make_outbound_queue();
    outbound = std::move(receiver);
    peer_link::PeerEntry entry;
    entry.device_id = "dev-flooder";
    entry.outbound_sender = std::move(sender);
    ASSERT_EQ(state->net->peer_table.register_connection(kFlooder, std::move(entry), state->config.device_id),
              peer_link::Registration::Registered);
  }

  void queue(peer_link::CoreEvent event) { ASSERT_TRUE(state->net->event_sender.try_send(std::move(event)).ok()); }

  // The flooder's i-th layout: its own screen right of its picture of ours.
  peer_link::RemoteLayout layout(std::uint64_t i) const {
    peer_link::RemoteLayout e;
    e.device_id = "dev-flooder";
    e.addr = e.via = kFlooder;
    e.layout_version = kBase + i;
    e.layout_source_id = 777;
    wire::LayoutScreen own;
    own.id.value = wire::LayoutScreenId::Local{};
    own.device_id = "dev-flooder";
    own.label = "Flooder";
    own.x = 2560;
    own.w = 1920;
    own.h = 1080;
    own.scale_milli = 1000;
    wire::LayoutScreen ours = own;
    ours.id.value = wire::LayoutScreenId::Peer{state->config.device_id, SocketAddr::v4(192, 0, 2, 1, 19877)};
    ours.device_id = state->config.device_id;
    ours.x = 0;
    ours.w = 2560;
    ours.h = 1440;
    e.screens = {own, ours};
    return e;
  }

  // The same, with the flooder's own screen at another place.
  peer_link::RemoteLayout layout_placing_itself_at(std::uint64_t i, std::int32_t x, std::int32_t y) const {
    auto e = layout(i);
    e.screens[0].x = x;
    e.screens[0].y = y;
    return e;
  }

  // What the sends started so far put on the flooder's queue, by kind (an
  // envelope by what it carries).
  std::map<std::string, int> sent() {
    io.poll();
    io.restart();
    std::map<std::string, int> kinds;
    for (;;) {
      auto r = outbound.try_recv();
      if (!r.item) return kinds;
      const wire::Message& m = *r.item;
      auto inner = std::holds_alternative<wire::Routed>(m) ? wire::decode_routed_payload(m) : std::nullopt;
      ++kinds[std::string(wire::message_kind_name(inner ? *inner : m))];
    }
  }

  // The version of the layout in screen_layout.bin; 0 when there is none.
  std::uint64_t saved_version() const {
    auto stored = config::read_screen_layout(inputs.paths.screen_layout);
    return stored && *stored ? (*stored)->version : 0;
  }

  asio::io_context io;
  peer_link::OutboundReceiver outbound;
};

// Three hundred newer layouts, each followed by a question for the device
// list and a screenshot request (whose start looks at the saved layout), all
// in one tick: applied in order, the layout saved once after the last of
// them and the question answered once; a merged layout is not sent on. The
// status file is written on its schedule.
TEST_F(EventTick, AFloodIsAppliedInOrderAndSavedAndAnsweredOnceATick) {
  constexpr std::uint64_t kLayouts = 300;
  std::vector<std::uint64_t> saved_meanwhile;
  state->start_local_screenshot = [&](std::uint64_t, clipboard_engine::ScreenshotRequester) {
    saved_meanwhile.push_back(saved_version());
  };
  const std::uint64_t saved_before = saved_version();
  for (std::uint64_t i = 0; i < kLayouts; ++i) {
    queue(layout(i));
    queue(peer_link::InputDevicesRequested{"dev-flooder", kFlooder});
    queue(peer_link::ScreenshotRequested{"dev-flooder", kFlooder, i});
  }
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(state->layout.version, kBase + kLayouts - 1);
  EXPECT_EQ(state->events.size(), 0u);
  EXPECT_EQ(saved_meanwhile, std::vector<std::uint64_t>(kLayouts, saved_before)) << "saved before the tick's end";
  EXPECT_EQ(saved_version(), kBase + kLayouts - 1);
  auto kinds = sent();
  EXPECT_EQ(kinds["InputDevices"], 1);
  EXPECT_EQ(kinds["ScreenLayout"], 0);
  for (std::uint64_t i = kLayouts; i < 2 * kLayouts; ++i) queue(layout(i));
  ASSERT_TRUE(run_for(200ms));
  EXPECT_EQ(saved_version(), kBase + 2 * kLayouts - 1);
  EXPECT_EQ(sent()["InputDevices"], 0);
  ASSERT_TRUE(status());
  EXPECT_EQ(status()->layout.version, kBase + 2 * kLayouts - 1);
}

// A link refills the queue as fast as the tick takes from it (here each
// event brings the next, ten ticks' worth in all): the tick stops after
// kMaxEventsPerTick and the loop goes on, its status written on schedule.
TEST_F(EventTick, ATickTakesABoundedNumberOfEventsFromAQueueThatKeepsFilling) {
  std::uint64_t started = 0;
  state->start_local_screenshot = [&](std::uint64_t id, clipboard_engine::ScreenshotRequester) {
    ++started;
    if (id + 1 < 10 * kMaxEventsPerTick) queue(peer_link::ScreenshotRequested{"dev-flooder", kFlooder, id + 1});
  };
  queue(peer_link::ScreenshotRequested{"dev-flooder", kFlooder, 0});
  ASSERT_TRUE(run_for(300ms));
  EXPECT_EQ(started, 3 * kMaxEventsPerTick);
  ASSERT_TRUE(status()) << "the status waited for the queue to empty";
}

// Sharing switches and screen sizes, each of which is broadcast: once a
// tick, whatever their number.
TEST_F(EventTick, ChangesThatAreBroadcastGoOutOnceATick) {
  for (std::uint64_t i = 0; i < 100; ++i) {
    queue(peer_link::RemoteShareState{"dev-flooder", kFlooder, true, i % 2 == 0, kBase + i, 777, "dev-flooder"});
    queue(peer_link::PeerScreenInfo{"dev-flooder", kFlooder, static_cast<std::uint32_t>(1000 + i), 1080, 0, 0, 1000});
  }
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(sent()["ScreenLayout"], 1);
  const auto* flooder = screen_layout::find_screen_node(state->layout.screens, screen_layout::ScreenNodeId::peer(kFlooder));
  ASSERT_NE(flooder, nullptr);
  EXPECT_EQ(flooder->width, 1099u);
  EXPECT_EQ(flooder->enabled_version, kBase + 99);
  EXPECT_FALSE(flooder->enabled);
}

// What the core changes by itself goes out as its proposal, under a stamp
// one version on and from this machine, once a tick; a layout that places
// everything as this one does is merged and not sent on, and one that
// lacks a screen held here is merged and proposed again with it.
TEST_F(EventTick, TheCoresOwnPlacementGoesOutAsItsProposalOnceATick) {
  const std::uint64_t fresh = state->layout.version;
  const std::uint64_t here = screen_layout::local_stamp_source(state->layout);
  queue(peer_link::PeerConnected{"dev-flooder", "Flooder", "desk", kFlooder, false});
  queue(peer_link::PeerScreenInfo{"dev-flooder", kFlooder, 1920, 1080, 0, 0, 1000});
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(state->layout.version, fresh + 1);
  EXPECT_EQ(state->layout.source_id, here);
  EXPECT_EQ(sent()["ScreenLayout"], 1);
  ASSERT_TRUE(run_for(200ms));
  EXPECT_EQ(state->layout.version, fresh + 1) << "proposed once";
  EXPECT_EQ(sent()["ScreenLayout"], 0);

  queue(layout(0));
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(state->layout.version, kBase);
  EXPECT_EQ(sent()["ScreenLayout"], 0) << "nothing held here beyond it";

  const SocketAddr second = SocketAddr::v4(192, 0, 2, 31, 19877);
  queue(peer_link::PeerConnected{"dev-second", "Second", "desk", second, false});
  queue(layout(1));
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(state->layout.version, kBase + 2) << "merged, then proposed with the second machine";
  EXPECT_EQ(state->layout.source_id, here);
  EXPECT_EQ(sent()["ScreenLayout"], 1);
  EXPECT_NE(screen_layout::find_screen_node(state->layout.screens, screen_layout::ScreenNodeId::peer(second)), nullptr);
}

// A machine whose layout is older than this one and places the screens
// otherwise is sent this one: once a tick, however many such layouts came.
// An older one placing them as here, and this very stamp come back, are not
// answered.
TEST_F(EventTick, AnOlderLayoutThatPlacesTheScreensOtherwiseIsAnsweredOnceATick) {
  queue(layout(10));
  ASSERT_TRUE(run_for(100ms));
  ASSERT_EQ(state->layout.version, kBase + 10);
  ASSERT_EQ(sent()["ScreenLayout"], 0);

  for (std::uint64_t i = 0; i < 5; ++i) queue(layout_placing_itself_at(i, 0, 1440));
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(state->layout.version, kBase + 10);
  EXPECT_EQ(sent()["ScreenLayout"], 1);

  queue(layout(4));
  queue(layout_placing_itself_at(10, 0, 1440));
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(sent()["ScreenLayout"], 0);
  EXPECT_EQ(state->layout.version, kBase + 10);
}

// Events that take long (here each moves the clock 10 ms, as a screenshot
// started on the tick would): the tick stops once it has spent its budget
// on them and leaves the rest for the next.
TEST_F(EventTick, ATickSpendsNoMoreThanItsBudgetOnEvents) {
  int started = 0;
  state->start_local_screenshot = [&](std::uint64_t, clipboard_engine::ScreenshotRequester) {
    ++started;
    clock.advance(10ms);
  };
  for (std::uint64_t i = 0; i < 100; ++i) queue(peer_link::ScreenshotRequested{"dev-flooder", kFlooder, i});
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(started, kEventsTimeBudget / 10ms);
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(started, 2 * (kEventsTimeBudget / 10ms));
}

// Between ticks, while the queue is busy, the main loop takes events in
// short passes: applied as a tick applies them, within a smaller budget,
// and followed up (saved, answered) only by the next tick.
TEST_F(EventTick, APassBetweenTicksAppliesEventsAndLeavesTheFollowUpToTheTick) {
  EXPECT_FALSE(apply_net_events_between_ticks(*state)) << "nothing waits";
  for (std::uint64_t i = 0; i < 10; ++i) queue(layout(i));
  queue(peer_link::InputDevicesRequested{"dev-flooder", kFlooder});
  const std::uint64_t saved_before = saved_version();
  EXPECT_TRUE(apply_net_events_between_ticks(*state));
  EXPECT_EQ(state->layout.version, kBase + 9);
  EXPECT_EQ(saved_version(), saved_before);
  EXPECT_TRUE(sent().empty());
  ASSERT_TRUE(run_for(100ms));
  EXPECT_EQ(saved_version(), kBase + 9);
  EXPECT_EQ(sent()["InputDevices"], 1);

  int started = 0;
  state->start_local_screenshot = [&](std::uint64_t, clipboard_engine::ScreenshotRequester) {
    ++started;
    clock.advance(1ms);
  };
  for (std::uint64_t i = 0; i < 100; ++i) queue(peer_link::ScreenshotRequested{"dev-flooder", kFlooder, i});
  EXPECT_TRUE(apply_net_events_between_ticks(*state));
  EXPECT_EQ(started, kEventPassBudget / 1ms);
}

}  // namespace
}  // namespace pondrel::core::testing
