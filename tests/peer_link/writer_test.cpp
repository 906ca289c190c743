#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <thread>

#include "peer_link/peer_writer.hpp"
#include "peer_link/writer_pick.hpp"
#include "support/wait.hpp"
#include "wire/codec.hpp"
#include "wire/routed.hpp"

namespace pondrel::peer_link {
namespace {

using namespace std::chrono_literals;

wire::Message move(int dx) { return wire::MouseMove{dx, -dx}; }
wire::Message chunk(std::uint32_t seq) { return wire::ClipFileChunk{1, 2, 3, seq, {9}}; }

wire::Message routed(const wire::Message& inner, std::string origin, std::optional<std::string> target) {
  std::atomic<std::uint64_t> seq{1};
  wire::EnvelopeOrigin o{origin, 0, &seq, [] { return std::optional<std::string>("127.0.0.1"); }};
  return wire::wrap_routed(o, inner, std::move(target));
}

// What the writer would send, in order, for a queue holding `queued`.
std::vector<wire::Message> drain(std::vector<wire::Message> queued, std::vector<MergeRecord>* merges = nullptr) {
  std::deque<wire::Message> queue(queued.begin(), queued.end());
  TryPull pull = [&]() -> std::optional<wire::Message> {
    if (queue.empty()) return std::nullopt;
    wire::Message m = std::move(queue.front());
    queue.pop_front();
    return m;
  };
  PendingList pending;
  std::vector<wire::Message> sent;
  for (;;) {
    fill_pending(pending, pull);
    if (pending.empty()) return sent;
    sent.push_back(take_next(pending, pull, merges));
  }
}

std::vector<wire::Message> repeat_moves(int from, int to) {
  std::vector<wire::Message> v;
  for (int i = from; i <= to; ++i) v.push_back(move(i));
  return v;
}

template <class... Parts>
std::vector<wire::Message> seq(Parts... parts) {
  std::vector<wire::Message> out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

TEST(WriterPick, SendsByClassAndMergesMoves) {
  const wire::Message a_move = routed(move(7), "dev-a", "dev-c");
  const wire::Message a_move2 = routed(move(8), "dev-a", "dev-c");
  const wire::Message b_move = routed(move(9), "dev-b", "dev-c");
  struct Case {
    const char* name;
    std::vector<wire::Message> queued;
    std::vector<wire::Message> sent;
  };
  const Case cases[] = {
      {"fifty moves behind a chunk: newest move first, then the chunk",
       seq(std::vector{chunk(0)}, repeat_moves(1, 50)), {move(50), chunk(0)}},
      {"class order: input, control, deferred, data",
       {chunk(0), wire::ClipTextOffer{1, 2, 3}, wire::ScreenInfo{1, 1, 0, 0, 1000}, wire::KeyPress{4}},
       {wire::KeyPress{4}, wire::ScreenInfo{1, 1, 0, 0, 1000}, wire::ClipTextOffer{1, 2, 3}, chunk(0)}},
      {"a press splits the moves and keeps its place",
       seq(repeat_moves(1, 3), std::vector{wire::Message(wire::MousePress{0})}, repeat_moves(4, 5)),
       {move(3), wire::MousePress{0}, move(5)}},
      {"plain and enveloped moves never merge", {move(1), a_move, move(2)}, {move(1), a_move, move(2)}},
      {"enveloped moves merge by origin and target", {a_move, a_move2, b_move}, {a_move2, b_move}},
      {"a move for another target stops the merge", {a_move, b_move, a_move2}, {a_move, b_move, a_move2}},
      {"release between moves is kept between them",
       seq(repeat_moves(1, 2), std::vector{wire::Message(wire::KeyRelease{5})}, repeat_moves(3, 4)),
       {move(2), wire::KeyRelease{5}, move(4)}},
  };
  for (const auto& c : cases) {
    auto sent = drain(c.queued);
    ASSERT_EQ(sent.size(), c.sent.size()) << c.name;
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(sent[i] == c.sent[i]) << c.name << " at " << i;
  }
}

TEST(WriterPick, RecordsEveryDiscardedMove) {
  std::vector<MergeRecord> merges;
  drain(seq(std::vector{chunk(0)}, repeat_moves(1, 50)), &merges);
  ASSERT_EQ(merges.size(), 49u);
  EXPECT_EQ(merges.front().dropped, (wire::MouseMove{1, -1}));
  EXPECT_EQ(merges.front().kept, (wire::MouseMove{2, -2}));
  EXPECT_EQ(merges.back().kept, (wire::MouseMove{50, -50}));
}

TEST(WriterPick, MergesAtMostAFullQueueAheadOfThePending) {
  // 128 pending and 128 pulls: the move sent is the newest within that reach.
  auto sent = drain(repeat_moves(1, 400));
  ASSERT_GE(sent.size(), 2u);
  EXPECT_TRUE(sent[0] == move(256));
}

// The writer task against a fake sink.
struct FakeSink {
  std::mutex mu;
  std::vector<wire::Message> written;
  std::chrono::milliseconds stall{0};
  WriteFrame fn() {
    return [this](const wire::Message& m, std::chrono::milliseconds limit) -> asio::awaitable<Result<wire::FrameInfo>> {
      if (stall > limit) co_return unexpected(Error{ErrorKind::TimedOut, "timed out"});
      std::lock_guard lock(mu);
      written.push_back(m);
      co_return wire::FrameInfo{};
    };
  }
  std::size_t count_of_heartbeats() {
    std::lock_guard lock(mu);
    std::size_t n = 0;
    for (auto& m : written) n += std::holds_alternative<wire::Heartbeat>(m);
    return n;
  }
};

TEST(PeerWriter, HeartbeatsAtOnceThenEveryPeriodAndEndsWithItsQueue) {
  FakeSink sink;
  auto [sender, receiver] = make_outbound_queue();
  LinkTimings t;
  t.heartbeat = 300ms;
  CancelSignal stop;
  asio::io_context io;
  bool ended = false;
  asio::co_spawn(io,
                 [&]() -> asio::awaitable<void> {
                   // Named first: g++ 12 mishandles non-trivial temporaries inside co_await.
                   WriterInputs in{SocketAddr::v4(127, 0, 0, 1, 1), std::move(receiver), sink.fn(), stop,
                                   std::make_shared<ClipboardActivity>(), t};
                   co_await run_peer_writer(std::move(in));
                   ended = true;
                 },
                 asio::detached);
  std::thread runner([&] { io.run(); });
  const auto start = std::chrono::steady_clock::now();
  // The first beat goes at once: well before the period is up.
  ASSERT_TRUE(::pondrel::testing::wait_until([&] { return sink.count_of_heartbeats() >= 1; }, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
  std::this_thread::sleep_for(1000ms);
  auto beats = sink.count_of_heartbeats();
  EXPECT_GE(beats, 3u);  // at once, then every 300 ms; a loaded machine may lag one
  EXPECT_LE(beats, 5u);
  ASSERT_TRUE(sender.try_send(wire::KeyPress{1}).ok());
  sender = OutboundSender();  // the entry goes: the writer drains and ends
  runner.join();
  EXPECT_TRUE(ended);
  std::lock_guard lock(sink.mu);
  EXPECT_TRUE(sink.written.back() == wire::Message(wire::KeyPress{1}));
}

TEST(PeerWriter, EndsOnAWriteTimeoutAndOnStop) {
  for (bool stall : {true, false}) {
    FakeSink sink;
    sink.stall = stall ? 100s : 0ms;
    auto [sender, receiver] = make_outbound_queue();
    LinkTimings t;
    CancelSignal stop;
    if (!stall) stop.fire();
    asio::io_context io;
    asio::co_spawn(io,
                   run_peer_writer(WriterInputs{SocketAddr::v4(127, 0, 0, 1, 1), std::move(receiver), sink.fn(), stop,
                                                std::make_shared<ClipboardActivity>(), t}),
                   asio::detached);
    io.run_for(2s);
    EXPECT_TRUE(io.stopped()) << stall;  // the writer ended although its queue is open
    EXPECT_TRUE(sender.is_closed());
  }
}


TEST(PeerWriter, InputArrivingWhileAChunkIsThrottledLeavesFirst) {
  // Pointer input flowed just now, so a clipboard chunk waits out its
  // throttling delay before it is written. A move that arrives meanwhile
  // must not wait behind it; the chunk still keeps its delay.
  struct Sink {
    std::mutex mu;
    std::vector<std::pair<wire::Message, std::chrono::steady_clock::time_point>> written;
  } sink;
  WriteFrame write = [&](const wire::Message& m, std::chrono::milliseconds) -> asio::awaitable<Result<wire::FrameInfo>> {
    std::lock_guard lock(sink.mu);
    if (!std::holds_alternative<wire::Heartbeat>(m)) sink.written.emplace_back(m, std::chrono::steady_clock::now());
    co_return wire::FrameInfo{};
  };
  auto written = [&] {
    std::lock_guard lock(sink.mu);
    return sink.written;
  };
  QosTimes qos;
  qos.throttle_delay = 400ms;
  auto [sender, receiver] = make_outbound_queue();
  LinkTimings t;
  CancelSignal stop;
  asio::io_context io;
  WriterInputs in{SocketAddr::v4(127, 0, 0, 1, 1), std::move(receiver), write, stop,
                  std::make_shared<ClipboardActivity>(), t, &qos};
  asio::co_spawn(io, run_peer_writer(std::move(in)), asio::detached);
  std::thread runner([&] { io.run(); });

  note_realtime_input(wire::MouseMove{1, 1}, qos);
  const auto chunk_sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(sender.try_send(chunk(0)).ok());
  // The throttling line is logged when the writer holds the chunk back.
  ASSERT_TRUE(::pondrel::testing::wait_until([&] { return qos.last_qos_log_ms.load() != 0; }, 2s));
  ASSERT_TRUE(sender.try_send(move(5)).ok());
  ASSERT_TRUE(::pondrel::testing::wait_until([&] { return written().size() == 2; }, 5s));
  stop.fire();
  runner.join();

  const auto w = written();
  EXPECT_TRUE(w[0].first == move(5));
  EXPECT_TRUE(w[1].first == chunk(0));
  EXPECT_LT(w[0].second, w[1].second);
  EXPECT_GE(w[1].second - chunk_sent, 400ms);  // the chunk still waited out its delay
}

TEST(PeerWriter, ClipboardDataGoesInBoundedRunsAndAMoveQueuedMeanwhileCutsIn) {
  // Every write the writer makes, one message or a run, in order.
  struct Writes {
    std::mutex mu;
    std::vector<std::vector<wire::Message>> all;
    std::size_t chunks = 0;
  } writes;
  auto [sender, receiver] = make_outbound_queue();
  bool move_sent = false;
  WriteFrame write = [&](const wire::Message& m, std::chrono::milliseconds) -> asio::awaitable<Result<wire::FrameInfo>> {
    std::lock_guard lock(writes.mu);
    if (!std::holds_alternative<wire::Heartbeat>(m)) writes.all.push_back({m});
    co_return wire::FrameInfo{};
  };
  WriteFrames write_run = [&](std::span<const wire::Message> run,
                              std::chrono::milliseconds) -> asio::awaitable<FramesWritten> {
    std::lock_guard lock(writes.mu);
    writes.all.emplace_back(run.begin(), run.end());
    writes.chunks += run.size();
    // Input arriving while the first run is on its way.
    if (!move_sent) move_sent = sender.try_send(move(3)).ok();
    co_return FramesWritten{std::vector<wire::FrameInfo>(run.size()), std::nullopt};
  };
  constexpr std::uint32_t kChunks = 40;
  for (std::uint32_t i = 0; i < kChunks; ++i) ASSERT_TRUE(sender.try_send(chunk(i)).ok());
  LinkTimings t;
  CancelSignal stop;
  asio::io_context io;
  WriterInputs in{SocketAddr::v4(127, 0, 0, 1, 1), std::move(receiver), write, stop,
                  std::make_shared<ClipboardActivity>(), t};
  in.write_run = write_run;
  asio::co_spawn(io, run_peer_writer(std::move(in)), asio::detached);
  std::thread runner([&] { io.run(); });
  ASSERT_TRUE(::pondrel::testing::wait_until(
      [&] {
        std::lock_guard lock(writes.mu);
        return writes.chunks == kChunks;
      },
      5s));
  stop.fire();
  runner.join();

  std::lock_guard lock(writes.mu);
  ASSERT_GE(writes.all.size(), 4u);
  EXPECT_GT(writes.all[0].size(), 1u);  // a run, not a write per chunk
  ASSERT_EQ(writes.all[1].size(), 1u);
  EXPECT_TRUE(writes.all[1][0] == move(3));  // ahead of the rest of the chunks
  std::uint32_t next = 0;
  for (const auto& w : writes.all) {
    EXPECT_LE(w.size(), 16u);
    for (const auto& m : w) {
      if (std::holds_alternative<wire::ClipFileChunk>(m)) {
        EXPECT_TRUE(m == chunk(next++));
      }
    }
  }
  EXPECT_EQ(next, kChunks);
}

}  // namespace
}  // namespace pondrel::peer_link
