// The clipboard lanes between the links and the clipboard worker: how much
// each link's lane may hold, and what happens to a lane when its link goes.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <map>
#include <optional>

#include "incoming_dispatch/clipboard_lanes.hpp"
#include "support/log_capture.hpp"

namespace pondrel::incoming_dispatch {
namespace {

using wire::IncomingPeerMessage;

IncomingPeerMessage chunk(std::uint8_t link, std::uint64_t id) {
  return {SocketAddr::v4(10, 0, 0, link, 19877), "dev-" + std::to_string(link), wire::ClipTextChunk{id, 0, {}},
          std::nullopt};
}

// Sends the chunks on the lane; what the lane said, or nothing when it
// would have waited for room.
std::optional<bool> send_without_waiting(ClipboardLane& lane, std::uint8_t link, std::vector<std::uint64_t> ids) {
  asio::io_context io;
  std::optional<bool> said;
  asio::steady_timer limit(io, std::chrono::milliseconds(200));
  limit.async_wait([&](std::error_code) { io.stop(); });
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        bool open = true;
        for (auto id : ids) {
          // Named: g++ 12 can destroy a temporary inside co_await twice.
          auto item = chunk(link, id);
          open = open && co_await lane.send(std::move(item));
        }
        said = open;
        limit.cancel();
      },
      asio::detached);
  io.run();
  if (!said) channel::begin_runtime_teardown(io);
  return said;
}

std::vector<std::uint64_t> ids(std::uint64_t first, std::uint64_t count) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

// The budget is split evenly among the open lanes, between the least and
// the most one lane may hold; a link that goes gives its part back.
TEST(ClipboardLanes, TheBudgetIsSharedAmongTheOpenLinks) {
  ClipboardLanes lanes(LaneBounds{256, 128, 8, 64});
  std::vector<std::unique_ptr<ClipboardLane>> open;
  const struct {
    std::size_t links;
    std::size_t share;
  } cases[] = {{0, 128}, {1, 128}, {2, 128}, {3, 85}, {4, 64}, {32, 8}, {40, 8}, {5, 51}, {1, 128}};
  for (const auto& c : cases) {
    open.resize(std::min(open.size(), c.links));
    while (open.size() < c.links) open.push_back(lanes.open());
    EXPECT_EQ(lanes.share(), c.share) << c.links << " links";
  }

  // A lane holds its share, and its link waits for more room: here, with
  // nobody taking, for good.
  ClipboardLanes small(LaneBounds{16, 8, 2, 4});
  auto a = small.open();
  auto b = small.open();
  EXPECT_EQ(send_without_waiting(*a, 1, ids(0, 8)), true);
  EXPECT_EQ(send_without_waiting(*a, 1, ids(8, 1)), std::nullopt);
  EXPECT_EQ(send_without_waiting(*b, 2, ids(0, 8)), true);
}

// A link that goes leaves its lane to be emptied, in order, and then the
// lane is released. A link that keeps reconnecting while the worker is
// stalled cannot pile up such lanes: past the budget the oldest is dropped.
TEST(ClipboardLanes, LanesOfLinksThatWentAreEmptiedWithinTheBudget) {
  testing::LogCapture logs("warn");
  ClipboardLanes lanes(LaneBounds{16, 8, 2, 4});
  auto feed = lanes.take_feed();
  for (std::uint8_t link = 1; link <= 5; ++link) {
    auto lane = lanes.open();
    ASSERT_EQ(send_without_waiting(*lane, link, ids(0, 8)), true) << int(link);
  }
  EXPECT_EQ(lanes.lanes(), 2u);
  EXPECT_TRUE(logs.contains(
      "[clip:lane] dropping 8 clipboard messages that closed links left behind: closed links' lanes hold more than 16"));

  // The worker wakes up: the two newest links' messages, each in order.
  auto [tx, rx] = channel::make_channel<IncomingPeerMessage>(0);
  asio::io_context io;
  asio::co_spawn(io, run_clipboard_lanes(std::move(feed), tx), asio::detached);
  io.run_for(std::chrono::milliseconds(200));
  std::map<std::string, std::vector<std::uint64_t>> got;
  while (auto item = rx.try_recv().item)
    got[item->addr.to_string()].push_back(std::get<wire::ClipTextChunk>(item->message).id);
  EXPECT_EQ(got, (std::map<std::string, std::vector<std::uint64_t>>{{"10.0.0.4:19877", ids(0, 8)},
                                                                    {"10.0.0.5:19877", ids(0, 8)}}));
  EXPECT_EQ(lanes.lanes(), 0u);
  // A link that comes now finds the lanes as new.
  auto later = lanes.open();
  EXPECT_EQ(lanes.share(), 8u);
  EXPECT_EQ(send_without_waiting(*later, 6, ids(0, 8)), true);
  io.run_for(std::chrono::milliseconds(200));
  EXPECT_EQ(rx.size(), 8u);
  channel::begin_runtime_teardown(io);
}

}  // namespace
}  // namespace pondrel::incoming_dispatch
