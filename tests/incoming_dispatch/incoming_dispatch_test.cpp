// The incoming dispatch task between the peer connections and the
// injection thread and clipboard worker.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "incoming_dispatch/incoming_dispatch.hpp"
#include "input/describe.hpp"
#include "screen_layout/stamps.hpp"
#include "support/log_capture.hpp"

namespace pondrel::incoming_dispatch {
namespace {

using wire::IncomingPeerMessage;

SocketAddr peer(std::uint8_t last) { return SocketAddr::v4(10, 0, 0, last, 19877); }

IncomingPeerMessage from(std::uint8_t last, wire::Message m) {
  return {peer(last), "dev-" + std::to_string(last), std::move(m), std::nullopt};
}

// Queues the items, runs the task until the channel is drained and closed,
// and returns what reached each consumer as "<peer> <message>".
struct Run {
  std::vector<std::string> injected, clipboard;
  std::size_t merged_moves = 0;
};
std::string text_of(const IncomingPeerMessage& m) {
  const std::string who = m.addr.to_string().substr(7, 1) + " ";
  switch (m.note) {
    case wire::SenderNote::LinkEnded: return who + "link ended";
    case wire::SenderNote::DeletedHere: return who + "deleted here";
    case wire::SenderNote::None: break;
  }
  return who + pondrel::input::describe_input_event(m.message);
}
IncomingPeerMessage note(std::uint8_t last, wire::SenderNote n) {
  auto item = from(last, {});
  item.note = n;
  return item;
}
Run dispatch(std::vector<IncomingPeerMessage> items, std::function<bool(const IncomingPeerMessage&)> deleted = {},
             bool trace = false) {
  auto [in_tx, in_rx] = channel::make_channel<IncomingPeerMessage>(256);
  auto [inj_tx, inj_rx] = channel::make_channel<IncomingPeerMessage>(0);
  auto [clip_tx, clip_rx] = channel::make_channel<IncomingPeerMessage>(128);
  for (auto& i : items) EXPECT_TRUE(in_tx.try_send(std::move(i)).ok());
  in_tx = {};
  auto merged = std::make_shared<std::atomic<std::size_t>>(0);
  DispatchContext ctx{.running = std::make_shared<std::atomic<bool>>(true),
                      .incoming = std::move(in_rx),
                      .inject = std::move(inj_tx),
                      .clipboard_inbound = std::move(clip_tx),
                      .deleted_peer = std::move(deleted),
                      .trace = trace,
                      .merged_moves = merged};
  asio::io_context io;
  asio::co_spawn(io, run_incoming_dispatch(std::move(ctx)), asio::detached);
  io.run();
  Run r;
  while (auto i = inj_rx.try_recv().item) r.injected.push_back(text_of(*i));
  while (auto i = clip_rx.try_recv().item) r.clipboard.push_back(text_of(*i));
  r.merged_moves = merged->load();
  return r;
}

TEST(IncomingDispatch, MovesCollapseAndEachKindGoesToItsConsumer) {
  testing::LogCapture logs("info");
  auto r = dispatch({
      from(1, wire::MouseMove{1, 1}), from(1, wire::MouseMove{2, 2}), from(1, wire::MouseMove{3, 3}),
      from(1, wire::KeyPress{4}), from(1, wire::MouseMove{4, 4}), from(2, wire::MouseMove{9, 9}),
      from(1, wire::MouseMove{5, 5}), from(1, wire::ScreenLayout{}), from(1, wire::Heartbeat{}),
      from(1, wire::ClipText{}), from(1, wire::InputFocus{"dev-3", 1, 1, std::nullopt}),
      from(1, wire::ReleaseCursor{}), from(2, wire::ClipFilesMoved{}),
  }, {}, true);
  EXPECT_EQ(r.injected, (std::vector<std::string>{
                            "1 MouseMove dx=3 dy=3", "1 KeyPress code=4", "1 MouseMove dx=4 dy=4",
                            "2 MouseMove dx=9 dy=9", "1 MouseMove dx=5 dy=5",
                            "1 InputFocus device=dev-3 source=- x=1 y=1", "1 ReleaseCursor"}));
  EXPECT_EQ(r.merged_moves, 2u);  // the two moves before 3,3
  ASSERT_EQ(r.clipboard.size(), 2u);
  EXPECT_EQ(r.clipboard[0].substr(0, 11), "1 ClipText ");
  EXPECT_EQ(logs.count("source=try_recv"), 2u);
}

TEST(IncomingDispatch, InputFromAPeerDeletedHereIsDropped) {
  screen_layout::ScreenLayout layout;
  screen_layout::ScreenNode local;
  local.id = screen_layout::ScreenNodeId::local();
  local.device_id = "dev-local";
  layout.screens = {local};
  auto deleted_node = [&](std::uint8_t last, std::uint64_t source) {
    screen_layout::ScreenNode n;
    n.id = screen_layout::ScreenNodeId::peer(peer(last));
    n.device_id = "dev-" + std::to_string(last);
    n.geometry_source_id = source;
    return n;
  };
  layout.deleted = {deleted_node(1, screen_layout::local_stamp_source(layout)),
                    deleted_node(2, screen_layout::local_stamp_source(layout) + 1)};  // deleted elsewhere
  EXPECT_TRUE(deleted_here(layout, from(1, wire::KeyPress{4})));
  EXPECT_FALSE(deleted_here(layout, from(2, wire::KeyPress{4})));
  EXPECT_FALSE(deleted_here(layout, from(3, wire::KeyPress{4})));

  testing::LogCapture logs("info");
  auto r = dispatch({from(1, wire::KeyPress{4}), from(2, wire::KeyPress{5}), from(1, wire::ClipText{}),
                     note(1, wire::SenderNote::LinkEnded)},
                    [&](const IncomingPeerMessage& m) { return deleted_here(layout, m); }, true);
  // In place of each dropped item the injection thread hears that the peer
  // was deleted, so it lets go of what the peer holds; news of its link
  // ending gets through as well.
  EXPECT_EQ(r.injected, (std::vector<std::string>{"1 deleted here", "2 KeyPress code=5", "1 link ended"}));
  EXPECT_EQ(r.clipboard.size(), 1u);  // only input is refused
  EXPECT_TRUE(logs.contains("[input:incoming:drop] addr=10.0.0.1:19877 frame=- reason=deleted_peer msg=KeyPress code=4"));
}

TEST(IncomingDispatch, NewsOfASenderKeepsItsPlaceBehindItsInput) {
  auto r = dispatch({from(1, wire::MouseMove{1, 1}), from(1, wire::MouseMove{2, 2}), from(1, wire::KeyPress{4}),
                     note(1, wire::SenderNote::LinkEnded), from(1, wire::MouseMove{3, 3}),
                     from(1, wire::MouseMove{4, 4})});
  EXPECT_EQ(r.injected, (std::vector<std::string>{"1 MouseMove dx=2 dy=2", "1 KeyPress code=4", "1 link ended",
                                                  "1 MouseMove dx=4 dy=4"}));
  // A move right before the news: merging stops at it.
  r = dispatch({from(1, wire::MouseMove{1, 1}), note(1, wire::SenderNote::LinkEnded), from(1, wire::MouseMove{2, 2})});
  EXPECT_EQ(r.injected,
            (std::vector<std::string>{"1 MouseMove dx=1 dy=1", "1 link ended", "1 MouseMove dx=2 dy=2"}));
}

TEST(IncomingDispatch, EndsWhenTheInjectionThreadIsGone) {
  auto [in_tx, in_rx] = channel::make_channel<IncomingPeerMessage>(256);
  auto [inj_tx, inj_rx] = channel::make_channel<IncomingPeerMessage>(0);
  auto [clip_tx, clip_rx] = channel::make_channel<IncomingPeerMessage>(128);
  inj_rx.close();
  ASSERT_TRUE(in_tx.try_send(from(1, wire::KeyPress{4})).ok());
  ASSERT_TRUE(in_tx.try_send(from(1, wire::ClipText{})).ok());
  DispatchContext ctx{.running = std::make_shared<std::atomic<bool>>(true),
                      .incoming = std::move(in_rx),
                      .inject = std::move(inj_tx),
                      .clipboard_inbound = std::move(clip_tx)};
  asio::io_context io;
  asio::co_spawn(io, run_incoming_dispatch(std::move(ctx)), asio::detached);
  io.run();  // returns although the incoming channel stays open and the core runs
  // It ended at the first input it could not hand on: what came after was
  // never dispatched, and it let go of its channels.
  auto clip = clip_rx.try_recv();
  EXPECT_FALSE(clip.item.has_value());
  EXPECT_EQ(clip.status, channel::RecvStatus::Closed);
  EXPECT_EQ(in_tx.try_send(from(1, wire::KeyPress{5})).status, channel::SendStatus::Closed);
}

}  // namespace
}  // namespace pondrel::incoming_dispatch
