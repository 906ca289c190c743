// The incoming dispatch between the peer connections and the injection
// thread and clipboard worker.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <deque>
#include <thread>

#include "incoming_dispatch/incoming_dispatch.hpp"
#include "input/describe.hpp"
#include "screen_layout/stamps.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

namespace pondrel::incoming_dispatch {
namespace {

using namespace std::chrono_literals;
using wire::IncomingPeerMessage;

SocketAddr peer(std::uint8_t last) { return SocketAddr::v4(10, 0, 0, last, 19877); }

IncomingPeerMessage from(std::uint8_t last, wire::Message m) {
  return {peer(last), "dev-" + std::to_string(last), std::move(m), std::nullopt};
}

std::string text_of(const IncomingPeerMessage& m) {
  const std::string who = m.addr.to_string().substr(7, 1) + " ";
  switch (m.note) {
    case wire::SenderNote::LinkEnded: return who + "link ended";
    case wire::SenderNote::DeletedHere: return who + "deleted here";
    case wire::SenderNote::OutOfReach: return who + "out of reach";
    case wire::SenderNote::None: break;
  }
  return who + pondrel::input::describe_input_event(m.message);
}
IncomingPeerMessage note(std::uint8_t last, wire::SenderNote n) {
  auto item = from(last, {});
  item.note = n;
  return item;
}

// A dispatch with its consumers' ends: the inject channel and the
// clipboard lanes in front of the clipboard worker.
struct Consumers {
  channel::Receiver<IncomingPeerMessage> inject;
  std::shared_ptr<ClipboardLanes> lanes = std::make_shared<ClipboardLanes>();
  LaneFeed feed = lanes->take_feed();
  std::shared_ptr<IncomingDispatch> dispatch;
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);

  explicit Consumers(std::function<bool(const IncomingPeerMessage&)> deleted = {}, bool trace = false,
                     std::shared_ptr<channel::IdleShortcut<IncomingPeerMessage>> inject_shortcut = nullptr) {
    auto [inj_tx, inj_rx] = channel::make_channel<IncomingPeerMessage>(kInjectCapacity);
    inject = std::move(inj_rx);
    dispatch = std::make_shared<IncomingDispatch>(
        DispatchContext{running, std::move(inj_tx), lanes, std::move(deleted), trace, std::move(inject_shortcut)});
  }
  // What reached the clipboard worker once nothing more is delivered: the
  // dispatch goes, and the lanes are emptied into the worker's channel.
  std::vector<std::string> clipboard() {
    dispatch.reset();
    lanes.reset();
    auto [tx, rx] = channel::make_channel<IncomingPeerMessage>(0);
    asio::io_context io;
    asio::co_spawn(io, run_clipboard_lanes(std::move(feed), std::move(tx)), asio::detached);
    io.run();
    std::vector<std::string> out;
    while (auto i = rx.try_recv().item) out.push_back(text_of(*i));
    return out;
  }
  // Delivers the items one after another, as one connection task does;
  // gives what each delivery said.
  std::vector<bool> deliver(std::vector<IncomingPeerMessage> items) {
    asio::io_context io;
    auto done = asio::co_spawn(
        io,
        [this, items = std::move(items)]() mutable -> asio::awaitable<std::vector<bool>> {
          std::vector<bool> said;
          for (auto& i : items) said.push_back(co_await dispatch->deliver(std::move(i)));
          co_return said;
        },
        asio::use_future);
    io.run();
    return done.get();
  }
  // Delivers the items as one run, as a reader hands over one socket
  // read's frames; what the delivery said for each (all alike).
  std::vector<bool> deliver_run(std::vector<IncomingPeerMessage> items) {
    asio::io_context io;
    const std::size_t n = items.size();
    auto done = asio::co_spawn(
        io,
        [this, items = std::move(items)]() mutable -> asio::awaitable<bool> {
          std::deque<IncomingPeerMessage> run(std::make_move_iterator(items.begin()),
                                              std::make_move_iterator(items.end()));
          const bool open = co_await dispatch->deliver_batch(run);
          co_return open && run.empty();
        },
        asio::use_future);
    io.run();
    return std::vector<bool>(n, done.get());
  }
};

std::vector<std::string> drain(channel::Receiver<IncomingPeerMessage>& rx) {
  std::vector<std::string> out;
  while (auto i = rx.try_recv().item) out.push_back(text_of(*i));
  return out;
}

// One message at a time or all in one run: the same messages reach the
// same consumers in the same order.
TEST(IncomingDispatch, EachKindGoesToItsConsumerInOrder) {
  for (const bool as_run : {false, true}) {
    Consumers c;
    std::vector<IncomingPeerMessage> items;
    items.push_back(from(1, wire::MouseMove{1, 1}));
    items.push_back(from(1, wire::KeyPress{4}));
    items.push_back(from(2, wire::MouseMove{9, 9}));
    items.push_back(from(1, wire::ScreenLayout{}));
    items.push_back(from(1, wire::Heartbeat{}));
    items.push_back(from(1, wire::ClipText{}));
    items.push_back(from(1, wire::ClipTextChunk{5, 0, {1}}));
    items.push_back(from(1, wire::InputFocus{"dev-3", 1, 1, std::nullopt}));
    items.push_back(from(1, wire::ReleaseCursor{}));
    items.push_back(from(2, wire::ClipFilesMoved{}));
    auto said = as_run ? c.deliver_run(std::move(items)) : c.deliver(std::move(items));
    EXPECT_EQ(said, std::vector<bool>(10, true)) << as_run;
    EXPECT_EQ(drain(c.inject), (std::vector<std::string>{"1 MouseMove dx=1 dy=1", "1 KeyPress code=4",
                                                         "2 MouseMove dx=9 dy=9",
                                                         "1 InputFocus device=dev-3 source=- x=1 y=1",
                                                         "1 ReleaseCursor"}))
        << as_run;
    auto clip = c.clipboard();
    ASSERT_EQ(clip.size(), 3u) << as_run;
    EXPECT_EQ(clip[0].substr(0, 11), "1 ClipText ") << as_run;
    EXPECT_EQ(clip[1].substr(0, 15), "1 ClipTextChunk") << as_run;
    EXPECT_EQ(clip[2].substr(0, 16), "2 ClipFilesMoved") << as_run;
  }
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
  Consumers c([&](const IncomingPeerMessage& m) { return deleted_here(layout, m); }, true);
  c.deliver({from(1, wire::KeyPress{4}), from(2, wire::KeyPress{5}), from(1, wire::ClipText{}),
             note(1, wire::SenderNote::LinkEnded), note(3, wire::SenderNote::OutOfReach)});
  // In place of each dropped item the injection thread hears that the peer
  // was deleted, so it lets go of what the peer holds; news of its link
  // ending, or of every way to a far one, gets through as well.
  EXPECT_EQ(drain(c.inject),
            (std::vector<std::string>{"1 deleted here", "2 KeyPress code=5", "1 link ended", "3 out of reach"}));
  // Only input is refused; the end of a link or of every way to a peer
  // follows its clipboard traffic.
  EXPECT_EQ(c.clipboard(), (std::vector<std::string>{"1 " + pondrel::input::describe_input_event(wire::ClipText{}),
                                                     "1 link ended", "3 out of reach"}));
  EXPECT_TRUE(logs.contains("[input:incoming:drop] addr=10.0.0.1:19877 frame=- reason=deleted_peer msg=KeyPress code=4"));
}

TEST(IncomingDispatch, NewsOfASenderKeepsItsPlaceBehindItsInput) {
  Consumers c;
  c.deliver({from(1, wire::MouseMove{1, 1}), from(1, wire::KeyPress{4}), note(1, wire::SenderNote::LinkEnded),
             from(2, wire::MouseMove{3, 3}), from(1, wire::MouseMove{4, 4})});
  EXPECT_EQ(drain(c.inject), (std::vector<std::string>{"1 MouseMove dx=1 dy=1", "1 KeyPress code=4", "1 link ended",
                                                       "2 MouseMove dx=3 dy=3", "1 MouseMove dx=4 dy=4"}));
}

// An idle injection thread takes input from the dispatch at once; news of
// a sender, and everything behind what is queued, takes the channel.
TEST(IncomingDispatch, InputGoesPastTheChannelOnlyWhileTheInjectorIsIdle) {
  for (const bool as_run : {false, true}) {
    auto shortcut = std::make_shared<channel::IdleShortcut<IncomingPeerMessage>>();
    std::vector<std::string> at_once;
    shortcut->attach([&](IncomingPeerMessage& item) {
      at_once.push_back(text_of(item));
      return true;
    });
    Consumers c([](const IncomingPeerMessage& m) { return m.addr == peer(3); }, false, shortcut);
    std::vector<IncomingPeerMessage> first{from(1, wire::MouseMove{1, 1}), from(2, wire::KeyPress{4}),
                                           from(1, wire::ClipText{}), from(3, wire::KeyPress{5})};
    std::vector<IncomingPeerMessage> second{note(2, wire::SenderNote::LinkEnded), from(1, wire::MouseMove{2, 2})};
    for (auto* items : {&first, &second})
      EXPECT_EQ(as_run ? c.deliver_run(std::move(*items)) : c.deliver(std::move(*items)),
                std::vector<bool>(items == &first ? 4 : 2, true));
    EXPECT_EQ(at_once, (std::vector<std::string>{"1 MouseMove dx=1 dy=1", "2 KeyPress code=4"})) << as_run;
    EXPECT_EQ(drain(c.inject), (std::vector<std::string>{"3 deleted here", "2 link ended", "1 MouseMove dx=2 dy=2"}))
        << as_run;
    EXPECT_EQ(c.clipboard().size(), 2u) << as_run;  // the text, and the news of link 2's end
  }
}

// A burst of one sender's moves read at once is left to the injection
// thread to merge, not posted move by move.
TEST(IncomingDispatch, MovesReadTogetherAreQueuedForMerging) {
  auto shortcut = std::make_shared<channel::IdleShortcut<IncomingPeerMessage>>();
  std::vector<std::string> at_once;
  shortcut->attach([&](IncomingPeerMessage& item) {
    at_once.push_back(text_of(item));
    return true;
  });
  Consumers c({}, false, shortcut);
  c.deliver_run({from(1, wire::MouseMove{1, 1}), from(2, wire::MouseMove{5, 5})});
  EXPECT_EQ(at_once, (std::vector<std::string>{"1 MouseMove dx=1 dy=1", "2 MouseMove dx=5 dy=5"}));
  c.deliver_run({from(1, wire::MouseMove{2, 2}), from(1, wire::MouseMove{3, 3}), from(1, wire::KeyPress{4})});
  EXPECT_EQ(at_once.size(), 2u);
  EXPECT_EQ(drain(c.inject), (std::vector<std::string>{"1 MouseMove dx=2 dy=2", "1 MouseMove dx=3 dy=3",
                                                       "1 KeyPress code=4"}));
}

// A peer can send input far faster than it is posted: past the backlog,
// moves, scrolls and presses are dropped, while releases and the news that
// lets go of what a sender holds still go in, up to the channel's capacity.
TEST(IncomingDispatch, ABackloggedInjectorDropsMovesAndPressesButTakesReleases) {
  ::pondrel::testing::LogCapture log;
  Consumers c;
  std::vector<IncomingPeerMessage> items;
  for (std::size_t i = 0; i < kInjectBacklog; ++i) items.push_back(from(1, wire::KeyPress{4}));
  items.push_back(from(1, wire::MouseMove{1, 1}));
  items.push_back(from(1, wire::Scroll{0, 120}));
  items.push_back(from(1, wire::MousePress{0}));
  items.push_back(from(1, wire::KeyPress{5}));
  items.push_back(from(1, wire::KeyRelease{4}));
  items.push_back(from(1, wire::MouseRelease{0}));
  items.push_back(note(1, wire::SenderNote::LinkEnded));
  EXPECT_EQ(c.deliver(std::move(items)), std::vector<bool>(kInjectBacklog + 7, true));
  auto queued = drain(c.inject);
  ASSERT_EQ(queued.size(), kInjectBacklog + 3);
  EXPECT_EQ(std::vector<std::string>(queued.end() - 3, queued.end()),
            (std::vector<std::string>{"1 KeyRelease code=4", "1 MouseRelease button=0", "1 link ended"}));
  // A dropped press is named by its kind, never by the key typed.
  EXPECT_TRUE(log.contains("reason=inject_backlog msg=KeyPress")) << log.text();
  EXPECT_FALSE(log.contains("code=5")) << log.text();

  // Releases alone stop at the channel's capacity; what is dropped there
  // is said too, by kind, in a few lines however long the flood.
  log.clear();
  std::vector<IncomingPeerMessage> past_capacity(kInjectCapacity, from(1, wire::KeyRelease{4}));
  past_capacity.push_back(note(1, wire::SenderNote::LinkEnded));
  past_capacity.insert(past_capacity.end(), 100, from(1, wire::KeyRelease{4}));
  EXPECT_EQ(c.deliver(std::move(past_capacity)), std::vector<bool>(kInjectCapacity + 101, true));
  EXPECT_EQ(drain(c.inject).size(), kInjectCapacity);
  const std::string full = "[input:incoming:drop] addr=10.0.0.1:19877 frame=- reason=inject_full msg=";
  EXPECT_EQ(log.count(full + "link_ended"), 1u) << log.text();
  EXPECT_GE(log.count(full + "KeyRelease"), 1u) << log.text();
  EXPECT_LE(log.count(full), 10u) << log.text();
  EXPECT_FALSE(log.contains("code=4")) << log.text();
}

TEST(IncomingDispatch, NothingIsTakenOnceAConsumerIsGoneOrTheCoreStops) {
  {
    Consumers c;
    c.inject.close();
    EXPECT_EQ(c.deliver({from(1, wire::KeyPress{4}), from(1, wire::ClipText{})}),
              (std::vector<bool>{false, true}));
  }
  {
    // The clipboard worker is gone: once the lanes' task has seen it, every
    // lane refuses, and so does a lane opened later.
    Consumers c;
    auto link = c.dispatch->for_link();
    auto [tx, rx] = channel::make_channel<IncomingPeerMessage>(1);
    rx.close();
    asio::io_context io;
    asio::co_spawn(io, run_clipboard_lanes(std::move(c.feed), std::move(tx)), asio::detached);
    auto said = asio::co_spawn(
        io,
        [&]() -> asio::awaitable<std::vector<bool>> {
          // Named: g++ 12 can destroy a temporary inside co_await twice.
          auto text = from(1, wire::ClipText{});
          auto key = from(1, wire::KeyPress{4});
          std::vector<bool> out;
          out.push_back(co_await link->deliver(std::move(text)));
          out.push_back(co_await link->deliver(std::move(key)));
          co_return out;
        },
        asio::use_future);
    io.run();
    EXPECT_EQ(said.get(), (std::vector<bool>{true, true}));
    EXPECT_EQ(c.lanes->lanes(), 0u);
    EXPECT_EQ(c.deliver({from(1, wire::ClipText{}), from(1, wire::KeyPress{4})}), (std::vector<bool>{false, true}));
  }
  {
    Consumers c;
    c.running->store(false);
    EXPECT_EQ(c.deliver({from(1, wire::KeyPress{4})}), (std::vector<bool>{false}));
    EXPECT_TRUE(drain(c.inject).empty());
  }
}

// A clipboard worker that takes nothing while its channel is full: input
// delivered behind a burst of clipboard messages still reaches the
// injection thread at once, and the clipboard messages reach the worker
// later, all of them and in their order.
TEST(IncomingDispatch, InputNeverWaitsBehindAStalledClipboardWorker) {
  Consumers c;
  auto [inbound_tx, inbound_rx] = channel::make_channel<IncomingPeerMessage>(128);
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  spawn_clipboard_lanes(io.get_executor(), std::move(c.feed), std::move(inbound_tx));
  std::thread runtime([&] { io.run(); });

  // The worker's channel fills up, then the lane takes what follows.
  const std::uint64_t kClipboard = 128 + LaneBounds{}.most;
  std::vector<IncomingPeerMessage> items;
  for (std::uint64_t id = 0; id < kClipboard; ++id) items.push_back(from(1, wire::ClipTextChunk{id, 0, {}}));
  items.push_back(from(1, wire::KeyPress{4}));
  items.push_back(from(1, wire::MouseMove{7, 7}));
  items.push_back(from(1, wire::KeyRelease{4}));

  asio::io_context reader;
  auto delivered = asio::co_spawn(
      reader,
      [&]() -> asio::awaitable<bool> {
        for (auto& i : items)
          if (!co_await c.dispatch->deliver(std::move(i))) co_return false;
        co_return true;
      },
      asio::use_future);
  std::thread reading([&] { reader.run(); });
  ASSERT_EQ(delivered.wait_for(5s), std::future_status::ready) << "a connection was held up by the clipboard";
  EXPECT_TRUE(delivered.get());
  std::vector<std::string> injected;
  for (int i = 0; i < 3; ++i) {
    auto r = c.inject.recv_blocking_for(1s);
    ASSERT_EQ(r.status, channel::RecvStatus::Item);
    injected.push_back(text_of(*r.item));
  }
  EXPECT_EQ(injected, (std::vector<std::string>{"1 KeyPress code=4", "1 MouseMove dx=7 dy=7", "1 KeyRelease code=4"}));

  // The worker wakes up: every clipboard message, in order.
  for (std::uint64_t id = 0; id < kClipboard; ++id) {
    auto r = inbound_rx.recv_blocking_for(5s);
    ASSERT_EQ(r.status, channel::RecvStatus::Item) << id;
    auto* chunk = std::get_if<wire::ClipTextChunk>(&r.item->message);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->id, id);
  }
  work.reset();
  c.dispatch.reset();
  c.lanes.reset();
  reading.join();
  runtime.join();
}

// A clipboard worker that takes nothing while one link floods it: that
// link waits on its own lane, while another link's clipboard messages and
// the input behind them go through at once. When the worker wakes up, each
// link's messages reach it whole and in order, the other link's in its
// turn rather than behind the whole flood, and each lane goes with its link.
TEST(IncomingDispatch, OneLinksClipboardFloodNeverHoldsUpAnotherLink) {
  Consumers c;
  auto [inbound_tx, inbound_rx] = channel::make_channel<IncomingPeerMessage>(128);
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  spawn_clipboard_lanes(io.get_executor(), std::move(c.feed), std::move(inbound_tx));
  std::thread runtime([&] { io.run(); });

  auto flooding = c.dispatch->for_link();
  auto other = c.dispatch->for_link();
  const std::uint64_t kFlood = 128 + 2 * LaneBounds{}.most;
  asio::io_context flood_io;
  auto flood = asio::co_spawn(
      flood_io,
      [&]() -> asio::awaitable<bool> {
        for (std::uint64_t id = 0; id < kFlood; ++id) {
          auto item = from(1, wire::ClipTextChunk{id, 0, {}});
          if (!co_await flooding->deliver(std::move(item))) co_return false;
        }
        co_return true;
      },
      asio::use_future);
  std::thread flood_thread([&] { flood_io.run(); });
  // The worker's channel and the flooding link's lane fill up; that link waits.
  EXPECT_EQ(flood.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(c.lanes->share(), LaneBounds{}.most);

  // The other link's clipboard messages and keys, one by one and as a run.
  asio::io_context other_io;
  auto went = asio::co_spawn(
      other_io,
      [&]() -> asio::awaitable<bool> {
        auto offer = from(2, wire::ClipTextOffer{7, 3, 0});
        auto key = from(2, wire::KeyPress{4});
        bool open = co_await other->deliver(std::move(offer));
        open = open && co_await other->deliver(std::move(key));
        std::deque<IncomingPeerMessage> run;
        run.push_back(from(2, wire::ClipTextRequest{7}));
        run.push_back(from(2, wire::KeyRelease{4}));
        co_return open && co_await other->deliver_batch(run);
      },
      asio::use_future);
  std::thread other_thread([&] { other_io.run(); });
  // Not an assertion: what follows frees the waiting links either way.
  EXPECT_EQ(went.wait_for(5s), std::future_status::ready) << "a link waited on another link's clipboard traffic";
  EXPECT_EQ(drain(c.inject), (std::vector<std::string>{"2 KeyPress code=4", "2 KeyRelease code=4"}));

  // The worker wakes up.
  std::vector<std::uint64_t> flood_ids;
  std::vector<std::size_t> other_at;
  while (flood_ids.size() < kFlood || other_at.size() < 2) {
    auto r = inbound_rx.recv_blocking_for(5s);
    ASSERT_EQ(r.status, channel::RecvStatus::Item) << flood_ids.size() << " " << other_at.size();
    if (r.item->addr == peer(2))
      other_at.push_back(flood_ids.size());
    else
      flood_ids.push_back(std::get<wire::ClipTextChunk>(r.item->message).id);
  }
  for (std::uint64_t id = 0; id < kFlood; ++id) ASSERT_EQ(flood_ids[id], id);
  // Behind what the worker's channel held and a turn of the flood, not
  // behind all of it.
  EXPECT_LE(other_at.back(), 128 + 2 * LaneBounds{}.turn);
  ASSERT_EQ(flood.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(flood.get());
  ASSERT_EQ(went.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(went.get());

  EXPECT_EQ(c.lanes->lanes(), 2u);
  flooding.reset();
  other.reset();
  EXPECT_TRUE(testing::wait_until([&] { return c.lanes->lanes() == 0; }, 5s));
  work.reset();
  c.dispatch.reset();
  c.lanes.reset();
  flood_thread.join();
  other_thread.join();
  runtime.join();
}

}  // namespace
}  // namespace pondrel::incoming_dispatch
