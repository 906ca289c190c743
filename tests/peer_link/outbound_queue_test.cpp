#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "peer_link/outbound_queue.hpp"
#include "peer_link/run_coro.hpp"
#include "support/log_capture.hpp"
#include "wire/codec.hpp"
#include "wire/routed.hpp"

namespace pondrel::peer_link {
namespace {

using namespace std::chrono_literals;
using test::run_coro;

const SocketAddr kAddr = SocketAddr::v4(127, 0, 0, 1, 19877);

struct Fixture {
  ManualClock clock;
  QosTimes qos;
  OutboundSender sender;
  OutboundReceiver receiver;
  Fixture() {
    qos.clock = &clock;
    // Longer than the real 50 ms, so "at once" and "after the wait" stay
    // apart on a loaded machine.
    qos.wait_for_space = 500ms;
    std::tie(sender, receiver) = make_outbound_queue();
  }
  void fill(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(sender.try_send(wire::Heartbeat{}).ok());
  }
};

wire::Message chunk() { return wire::ClipFileChunk{1, 2, 3, 0, std::vector<std::uint8_t>(100, 7)}; }

wire::Routed envelope(const wire::Message& inner) {
  std::atomic<std::uint64_t> seq{1};
  wire::EnvelopeOrigin origin{"dev-a", 0, &seq, [] { return std::optional<std::string>("127.0.0.1"); }};
  return wire::wrap_routed(origin, inner, "dev-b");
}

// Admission of one message to a queue already holding `queued` messages.
TEST(OutboundQueue, AdmitsByClassWhenFull) {
  struct Case {
    const char* name;
    wire::Message m;
    std::size_t queued;
    bool realtime_path;
    EnqueueOutcome expected;
    std::chrono::milliseconds min_wait, max_wait;
  };
  const Case cases[] = {
      {"move into a full queue drops at once", wire::MouseMove{1, 1}, 128, true, EnqueueOutcome::Dropped, 0ms, 250ms},
      {"move through primary drops at once", wire::MouseMove{1, 1}, 128, false, EnqueueOutcome::Dropped, 0ms, 250ms},
      {"key press waits for space then drops", wire::KeyPress{4}, 128, true, EnqueueOutcome::Dropped, 480ms, 5000ms},
      {"control waits for space then drops", wire::ScreenInfo{1, 1, 0, 0, 1000}, 128, false, EnqueueOutcome::Dropped, 480ms,
       5000ms},
      {"room left: key press queued", wire::KeyPress{4}, 127, true, EnqueueOutcome::Queued, 0ms, 250ms},
      {"chunk with 81 free places goes in", chunk(), 47, false, EnqueueOutcome::Queued, 0ms, 250ms},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.fill(c.queued);
    const auto start = std::chrono::steady_clock::now();
    EnqueueOutcome got = c.realtime_path ? run_coro(enqueue_realtime(kAddr, f.sender, c.m, f.qos))
                                         : run_coro(enqueue_primary(kAddr, f.sender, c.m, f.qos));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_GE(took, c.min_wait) << c.name;
    EXPECT_LE(took, c.max_wait) << c.name;
  }
}

// A release must never be lost for lack of room: it waits until the writer
// takes something out, however long that is, and is only lost with the peer.
TEST(OutboundQueue, ReleasesWaitForRoomAndAreNeverDroppedWhileThePeerLives) {
  for (wire::Message release : {wire::Message(wire::KeyRelease{4}), wire::Message(wire::MouseRelease{0}), wire::Message(envelope(wire::KeyRelease{4}))}) {
    for (bool realtime_path : {true, false}) {
      Fixture f;
      f.fill(128);
      std::thread writer([&] {
        std::this_thread::sleep_for(700ms);  // longer than any other input waits
        f.receiver.try_recv();
      });
      auto got = realtime_path ? run_coro(enqueue_realtime(kAddr, f.sender, release, f.qos))
                               : run_coro(enqueue_primary(kAddr, f.sender, release, f.qos));
      writer.join();
      EXPECT_EQ(got, EnqueueOutcome::Queued);
      EXPECT_EQ(f.receiver.size(), 128u);
    }
  }
  Fixture gone;
  gone.receiver.close();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_coro(enqueue_realtime(kAddr, gone.sender, wire::KeyRelease{4}, gone.qos)), EnqueueOutcome::Closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);  // closed: no wait for space
}

TEST(OutboundQueue, LowPriorityDataKeepsHeadroomForInput) {
  Fixture f;
  f.fill(48);  // 80 free: one short of the headroom
  // Before the writer starts its wait, so the room comes at least its 60 ms
  // after this, however late the writer or this thread runs.
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    std::this_thread::sleep_for(60ms);
    f.receiver.try_recv();
  });
  auto got = run_coro(enqueue_primary(kAddr, f.sender, chunk(), f.qos));
  writer.join();
  EXPECT_EQ(got, EnqueueOutcome::Queued);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 55ms);
  EXPECT_EQ(f.sender.free_slots(), 80u);

  Fixture closed;
  closed.fill(100);
  closed.receiver.close();
  EXPECT_EQ(run_coro(enqueue_primary(kAddr, closed.sender, chunk(), closed.qos)), EnqueueOutcome::Closed);
  EXPECT_FALSE(run_coro(enqueue_bulk(kAddr, closed.sender, chunk(), closed.qos)));
}

// A chunk held back by the headroom says so once its wait is long, then
// once per period, and says when it went in; its wait ends with the room,
// not with the next line.
TEST(OutboundQueue, HeadroomWaitLogsOncePerPeriodAndEndsWithTheRoom) {
  pondrel::testing::LogCapture logs("info");
  Fixture f;
  f.qos.first_headroom_log = 100ms;
  f.qos.headroom_log_period = 500ms;
  f.fill(48);
  // The room comes midway between the second line and the third, so a
  // busy machine's late wake-ups neither make it early nor late.
  const auto start = std::chrono::steady_clock::now();
  std::thread writer([&] {
    std::this_thread::sleep_for(700ms);
    f.receiver.try_recv();
  });
  EXPECT_EQ(run_coro(enqueue_primary(kAddr, f.sender, chunk(), f.qos)), EnqueueOutcome::Queued);
  const auto took = std::chrono::steady_clock::now() - start;
  writer.join();
  EXPECT_GE(took, 700ms);
  EXPECT_LT(took, 1100ms);  // not held to the next line at 1100 ms
  EXPECT_EQ(logs.count("[net:bulk] waiting outbound headroom"), 2u);  // at 100 and 600 ms
  EXPECT_EQ(logs.count("[net:bulk] queued after wait"), 1u);
}

// The taking form queues a chunk's own payload, not a copy, under the same
// headroom rule; a queue that closed gives the chunk back whole.
TEST(OutboundQueue, TakingPrimaryMovesDataAndGivesItBackWhenClosed) {
  Fixture f;
  f.fill(47);
  wire::Message m = chunk();
  const std::uint8_t* payload = std::get<wire::ClipFileChunk>(m).data.data();
  EXPECT_EQ(run_coro(enqueue_primary_taking(kAddr, f.sender, m, f.qos)), EnqueueOutcome::Queued);
  std::vector<wire::Message> heartbeats;
  (void)f.receiver.try_recv_batch(heartbeats, 47);
  auto queued = f.receiver.try_recv();
  ASSERT_TRUE(queued.item);
  EXPECT_EQ(std::get<wire::ClipFileChunk>(*queued.item).data.data(), payload);

  f.fill(48);  // 80 free: the chunk must wait for one place more
  std::thread writer([&] {
    std::this_thread::sleep_for(60ms);
    f.receiver.try_recv();
  });
  wire::Message waiting = chunk();
  EXPECT_EQ(run_coro(enqueue_primary_taking(kAddr, f.sender, waiting, f.qos)), EnqueueOutcome::Queued);
  writer.join();
  EXPECT_EQ(f.sender.free_slots(), 80u);

  Fixture closed;
  closed.receiver.close();
  wire::Message back = chunk();
  EXPECT_EQ(run_coro(enqueue_primary_taking(kAddr, closed.sender, back, closed.qos)), EnqueueOutcome::Closed);
  EXPECT_EQ(back, chunk());

  Fixture input;
  wire::Message key = wire::KeyPress{4};
  EXPECT_EQ(run_coro(enqueue_primary_taking(kAddr, input.sender, key, input.qos)), EnqueueOutcome::Queued);
  EXPECT_EQ(input.receiver.size(), 1u);
}

TEST(OutboundQueue, LowPriorityDataIsThrottledShortlyAfterInput) {
  struct Case {
    std::int64_t input_age_ms;  // -1: no input yet
    wire::Message m;
    std::chrono::milliseconds delay;
  };
  const Case cases[] = {
      {-1, chunk(), 0ms},
      {800, chunk(), 8ms},
      {900, wire::ClipTextChunk{1, 0, {1, 2}}, 8ms},
      {901, chunk(), 0ms},
      {1000, chunk(), 0ms},
      {100, wire::ClipTextOffer{1, 10, 0}, 0ms},  // not data: never held
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.input_age_ms >= 0) {
      note_realtime_input(wire::MouseMove{1, 0}, f.qos);
      f.clock.advance(std::chrono::milliseconds(c.input_age_ms));
    }
    EXPECT_EQ(low_priority_delay(kAddr, c.m, f.qos), c.delay) << c.input_age_ms;
  }
  // Only realtime input counts as input.
  Fixture f;
  note_realtime_input(wire::ScreenInfo{}, f.qos);
  EXPECT_EQ(f.qos.last_realtime_input_ms.load(), 0u);
  note_realtime_input(envelope(wire::KeyPress{1}), f.qos);
  EXPECT_NE(f.qos.last_realtime_input_ms.load(), 0u);
}

TEST(OutboundQueue, DropLinesNameKindAndSizeOnly) {
  Fixture f;
  f.fill(128);
  pondrel::testing::LogCapture logs("info");
  run_coro(enqueue_primary(kAddr, f.sender, wire::ClipText{"secret clipboard words"}, f.qos));
  run_coro(enqueue_realtime(kAddr, f.sender, wire::KeyPress{0x1234}, f.qos));
  std::string err = logs.text();
  EXPECT_NE(err.find("Dropping outbound message for 127.0.0.1:19877 after waiting for queue space: msg=ClipText bytes="),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Dropping realtime input message for 127.0.0.1:19877 after waiting for queue space: msg=KeyPress"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("secret"), std::string::npos);
  EXPECT_EQ(err.find("4660"), std::string::npos);  // the key code
}

}  // namespace
}  // namespace pondrel::peer_link
