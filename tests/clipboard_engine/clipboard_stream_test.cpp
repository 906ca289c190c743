#include "clipboard_engine/clipboard_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.hpp"
#include "file_helpers.hpp"

namespace pondrel::clipboard_engine {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::bytes;

// Everything a reader gets until the end or an error.
struct ReadOut {
  std::string data;
  std::optional<Error> error;
};

ReadOut read_all(ClipboardStream& stream, std::chrono::steady_clock::duration timeout = 1s) {
  ReadOut out;
  std::vector<std::uint8_t> buf(4);
  for (;;) {
    auto n = stream_read(stream, buf, timeout);
    if (!n) {
      out.error = n.error();
      return out;
    }
    if (*n == 0) return out;
    out.data.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

struct StreamCase {
  const char* name;
  std::uint64_t size;
  std::optional<std::uint64_t> checksum;  // none: the right one
  std::vector<std::pair<std::uint32_t, std::string>> pushes;
  std::vector<bool> accepted;
  bool finished;
  std::string read;                   // what the reader gets before its error (or the end)
  std::optional<std::string> error;   // the reader's error text
};

class StreamTransfers : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamTransfers, PushFinishAndRead) {
  const auto& c = GetParam();
  std::string whole;
  for (auto& [seq, data] : c.pushes) whole += data;
  auto stream = make_stream(0);
  stream_reset(*stream, c.size, c.checksum.value_or(fnv1a_64(whole)));
  std::vector<bool> accepted;
  for (auto& [seq, data] : c.pushes) accepted.push_back(stream_push(*stream, seq, bytes(data)));
  EXPECT_EQ(accepted, c.accepted);
  EXPECT_EQ(stream_finish(*stream), c.finished);
  if (!c.finished) {
    // Nobody will read what a failed transfer queued: it is let go of.
    EXPECT_EQ(stream->state.queued_bytes, 0u);
    EXPECT_TRUE(stream->state.chunks.empty());
  }
  auto out = read_all(*stream);
  EXPECT_EQ(out.data, c.read);
  EXPECT_EQ(out.error ? std::optional(out.error->text) : std::nullopt, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamTransfers,
    ::testing::Values(
        StreamCase{"in_order", 6, {}, {{0, "abc"}, {1, "def"}}, {true, true}, true, "abcdef", {}},
        StreamCase{"empty_file", 0, {}, {}, {}, true, "", {}},
        StreamCase{"empty_chunk_is_not_the_end", 3, {}, {{0, ""}, {1, "abc"}}, {true, true}, true, "abc", {}},
        StreamCase{"sequence_gap", 6, {}, {{0, "abc"}, {2, "def"}}, {true, false}, false, "", "clipboard stream failed"},
        StreamCase{"seq_one_first", 6, {}, {{1, "abc"}}, {false}, false, "", "clipboard stream failed"},
        StreamCase{"short", 7, {}, {{0, "abc"}, {1, "def"}}, {true, true}, false, "", "clipboard stream failed"},
        StreamCase{"long", 5, {}, {{0, "abc"}, {1, "def"}}, {true, false}, false, "", "clipboard stream failed"},
        StreamCase{"wrong_checksum", 3, 12345, {{0, "abc"}}, {true}, false, "", "clipboard stream failed"},
        StreamCase{"no_checksum_given", 3, 0, {{0, "abc"}}, {true}, true, "abc", {}},
        StreamCase{"push_after_failure", 6, {}, {{1, "abc"}, {0, "abc"}}, {false, false}, false, "",
                   "clipboard stream failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipboardStream, CancelWakesAWaitingReader) {
  auto stream = make_stream(10);
  auto reader = std::async(std::launch::async, [&] { return read_all(*stream, 10s); });
  std::this_thread::sleep_for(20ms);
  cancel_file_stream(*stream);
  ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
  auto out = reader.get();
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->text, "clipboard stream canceled");
  EXPECT_EQ(out.error->kind, ErrorKind::Interrupted);
}

TEST(ClipboardStream, QueuedBytesAreLostOnCancelAndAResetAcceptsSeqZeroAgain) {
  auto stream = make_stream(3);
  ASSERT_TRUE(stream_push(*stream, 0, bytes("abc")));
  cancel_file_stream(*stream);
  EXPECT_FALSE(stream_push(*stream, 1, bytes("x")));
  EXPECT_EQ(read_all(*stream).error->text, "clipboard stream canceled");

  reset_file_stream(*stream);
  EXPECT_TRUE(stream_push(*stream, 0, bytes("xyz")));
  EXPECT_TRUE(stream_finish(*stream));
  EXPECT_EQ(read_all(*stream).data, "xyz");
}

TEST(ClipboardStream, AReaderWithNothingToReadTimesOut) {
  auto stream = make_stream(3);
  std::vector<std::uint8_t> buf(8);
  const auto start = std::chrono::steady_clock::now();
  auto n = stream_read(*stream, buf, 50ms);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().text, "clipboard stream idle timeout");
  EXPECT_EQ(n.error().kind, ErrorKind::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

std::uint64_t queued(ClipboardStream& stream) {
  std::lock_guard lock(stream.mutex);
  return stream.state.queued_bytes;
}

TEST(ClipboardStream, OneReadTakesWhatIsQueuedUpToItsBuffer) {
  auto stream = make_stream(6);
  ASSERT_TRUE(stream_push(*stream, 0, bytes("abcd")));
  ASSERT_TRUE(stream_push(*stream, 1, bytes("ef")));
  std::vector<std::uint8_t> buf(16);
  EXPECT_EQ(*stream_read(*stream, std::span(buf).first(3), 1s), 3u);
  // The rest of the first chunk and all of the next, in order.
  ASSERT_EQ(*stream_read(*stream, buf, 1s), 3u);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 3), "def");
  EXPECT_EQ(queued(*stream), 0u);
}

// A take hands over the queued chunks themselves, whole and in order: as
// many as fit in what it wants, but at least one, so a chunk larger than
// the request is not stuck. Bytes a read already took of the front chunk
// are not handed over again.
TEST(ClipboardStream, ATakeMovesWholeChunksUpToWhatItWants) {
  struct Case {
    const char* name;
    std::size_t read_first;  // bytes a read takes before the take
    std::size_t wanted;
    std::vector<std::string> taken;
    std::uint64_t left;  // queued after the take
  };
  const Case cases[] = {
      {"all that fits", 0, 6, {"abcd", "ef"}, 3},
      {"stops before a chunk that does not fit", 0, 8, {"abcd", "ef"}, 3},
      {"one chunk larger than wanted", 0, 2, {"abcd"}, 5},
      {"everything", 0, 64, {"abcd", "ef", "ghi"}, 0},
      {"the rest of a chunk a read began", 3, 64, {"d", "ef", "ghi"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = make_stream(9);
    ASSERT_TRUE(stream_push(*stream, 0, bytes("abcd")));
    ASSERT_TRUE(stream_push(*stream, 1, bytes("ef")));
    ASSERT_TRUE(stream_push(*stream, 2, bytes("ghi")));
    ASSERT_TRUE(stream_finish(*stream));
    std::vector<std::uint8_t> buf(c.read_first);
    if (c.read_first > 0) {
      ASSERT_EQ(*stream_read(*stream, buf, 1s), c.read_first);
    }
    std::vector<std::vector<std::uint8_t>> out;
    auto n = stream_take(*stream, out, c.wanted, 1s);
    ASSERT_TRUE(n);
    std::vector<std::string> taken;
    std::size_t total = 0;
    for (const auto& chunk : out) {
      taken.emplace_back(chunk.begin(), chunk.end());
      total += chunk.size();
    }
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(*n, total);
    EXPECT_EQ(queued(*stream), c.left);
  }
}

// A take ends as a read does: 0 at the end of a finished stream, and the
// stream's error when it was canceled or failed.
TEST(ClipboardStream, ATakeEndsAsAReadDoes) {
  std::vector<std::vector<std::uint8_t>> out;
  auto finished = make_stream(2);
  ASSERT_TRUE(stream_push(*finished, 0, bytes("ab")));
  ASSERT_TRUE(stream_finish(*finished));
  EXPECT_EQ(*stream_take(*finished, out, 64, 1s), 2u);
  EXPECT_EQ(*stream_take(*finished, out, 64, 1s), 0u);

  auto canceled = make_stream(2);
  ASSERT_TRUE(stream_push(*canceled, 0, bytes("ab")));
  cancel_file_stream(*canceled);
  auto n = stream_take(*canceled, out, 64, 1s);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().text, "clipboard stream canceled");

  auto failed = make_stream(2);
  EXPECT_FALSE(stream_push(*failed, 1, bytes("ab")));
  n = stream_take(*failed, out, 64, 1s);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().text, "clipboard stream failed");
  EXPECT_EQ(out.size(), 1u);
}

// A read that finds less than its buffer while more is still to come waits
// for the rest within its gather time, and no longer than that; once
// everything expected is in, or the stream finished, it takes what is there.
TEST(ClipboardStream, AReadGathersChunksStillComingWithinItsGatherTime) {
  struct Case {
    const char* name;
    std::chrono::milliseconds gather;
    bool late_pushes;  // two more chunks arrive 20 ms after the read starts
    bool finish_first;
    std::size_t expected_read;
  };
  const Case cases[] = {
      {"waits for a full buffer", 5s, true, false, 8},
      {"gives up after the gather time", 1ms, true, false, 4},
      {"takes the last bytes at once", 5s, false, false, 4},
      {"takes what a finished stream holds at once", 5s, false, true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamLimits limits;
    limits.read_gather = c.gather;
    auto stream = make_stream(c.late_pushes ? 8 : 4, limits);
    ASSERT_TRUE(stream_push(*stream, 0, bytes("ab")));
    ASSERT_TRUE(stream_push(*stream, 1, bytes("cd")));
    if (c.finish_first) {
      ASSERT_TRUE(stream_finish(*stream));
    }
    std::thread late;
    if (c.late_pushes) {
      late = std::thread([&] {
        std::this_thread::sleep_for(20ms);
        stream_push(*stream, 2, bytes("ef"));
        stream_push(*stream, 3, bytes("gh"));
      });
    }
    std::vector<std::uint8_t> buf(8);
    const auto started = std::chrono::steady_clock::now();
    auto n = stream_read(*stream, buf, 10s);
    const auto took = std::chrono::steady_clock::now() - started;
    if (late.joinable()) late.join();
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, c.expected_read);
    EXPECT_LT(took, 2s);
  }
}

// --- backpressure -------------------------------------------------------------

TEST(StreamBackpressure, ASlowReaderKeepsAtMostTheLimitPlusOneChunkQueued) {
  CapturedLog log;
  constexpr std::size_t kChunk = 16 * 1024;
  constexpr std::uint64_t kTotal = kStreamQueueLimit + 8 * 1024 * 1024;
  auto stream = make_stream(kTotal);
  std::uint64_t expected_checksum = kFnv64Offset;
  std::atomic<std::uint64_t> most_queued{0};
  StreamReader reader(stream);
  auto pusher = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> chunk(kChunk);
    for (std::uint32_t seq = 0; std::uint64_t{seq} * kChunk < kTotal; ++seq) {
      for (std::size_t i = 0; i < kChunk; ++i) chunk[i] = static_cast<std::uint8_t>(seq + i);
      if (!stream_push(*stream, seq, chunk)) return false;
      most_queued = std::max<std::uint64_t>(most_queued, queued(*stream));
    }
    return stream_finish(*stream);
  });
  // The reader starts only once the pusher says it is waiting for room (a
  // full queue alone could be read from before the next push finds it
  // full), then takes its time.
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       !log.has("[clip:stream] backpressure_wait") && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(5ms);
  std::vector<std::uint8_t> buf(64 * 1024);
  std::uint64_t got = 0, checksum = kFnv64Offset;
  for (int reads = 0;; ++reads) {
    auto n = reader.read(buf, 5s);
    ASSERT_TRUE(n) << n.error().text;
    if (*n == 0) break;
    checksum = fnv1a_64_update(checksum, std::span(buf).first(*n));
    got += *n;
    if (reads % 64 == 0) std::this_thread::sleep_for(2ms);
  }
  for (std::uint32_t seq = 0; std::uint64_t{seq} * kChunk < kTotal; ++seq) {
    std::vector<std::uint8_t> chunk(kChunk);
    for (std::size_t i = 0; i < kChunk; ++i) chunk[i] = static_cast<std::uint8_t>(seq + i);
    expected_checksum = fnv1a_64_update(expected_checksum, chunk);
  }
  EXPECT_TRUE(pusher.get());
  EXPECT_EQ(got, kTotal);
  EXPECT_EQ(checksum, expected_checksum);
  EXPECT_GE(most_queued.load(), kStreamQueueLimit);
  EXPECT_LE(most_queued.load(), kStreamQueueLimit + kChunk);
  EXPECT_TRUE(log.has("[clip:stream] backpressure_released"));
}

// A small queue: these cases are about who ends the wait, not its size.
constexpr StreamLimits kSmallQueue{4, std::chrono::seconds(60), std::chrono::milliseconds(50)};

// Fills the queue, then pushes once more on another thread: that push waits.
std::future<bool> blocked_push(const SharedStream& stream) {
  EXPECT_TRUE(stream_push(*stream, 0, bytes("abcd")));
  return std::async(std::launch::async, [stream] { return stream_push(*stream, 1, bytes("efgh")); });
}

TEST(StreamBackpressure, AReaderGoingAwayReleasesTheWaitingPush) {
  CapturedLog log;
  auto stream = make_stream(8, kSmallQueue);
  auto reader = std::make_unique<StreamReader>(stream);
  auto push = blocked_push(stream);
  EXPECT_EQ(push.wait_for(150ms), std::future_status::timeout);
  reader.reset();
  ASSERT_EQ(push.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(push.get());
  EXPECT_EQ(read_all(*stream).error->text, "clipboard stream canceled");
}

TEST(StreamBackpressure, AReaderThatCancelsReleasesTheWaitingPush) {
  auto stream = make_stream(8, kSmallQueue);
  StreamReader reader(stream);
  auto push = blocked_push(stream);
  EXPECT_EQ(push.wait_for(100ms), std::future_status::timeout);
  cancel_file_stream(*stream);
  ASSERT_EQ(push.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(push.get());
}

TEST(StreamBackpressure, WithoutAReaderAFullQueueFailsAtOnce) {
  CapturedLog log;
  auto stream = make_stream(8, kSmallQueue);
  auto push = blocked_push(stream);
  ASSERT_EQ(push.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(push.get());
  EXPECT_TRUE(log.has("[clip:stream] backpressure_abandoned queued=4 limit=4 received=4/8 seq=1"));
  EXPECT_TRUE(log.has("readers=0"));
  EXPECT_EQ(stream->state.queued_bytes, 0u);
  EXPECT_EQ(read_all(*stream).error->text, "clipboard stream failed");
}

TEST(StreamBackpressure, AReaderThatTakesNothingIsGivenUpAfterTheStallLimit) {
  CapturedLog log;
  auto stream = make_stream(8, StreamLimits{4, std::chrono::milliseconds(200), std::chrono::milliseconds(20)});
  StreamReader reader(stream);
  const auto start = std::chrono::steady_clock::now();
  auto push = blocked_push(stream);
  ASSERT_EQ(push.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(push.get());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_TRUE(log.has("backpressure_abandoned") && log.has("readers=1"));
}

TEST(StreamBackpressure, AReaderLettingGoOfAFinishedStreamLeavesItAlone) {
  auto stream = make_stream(3);
  {
    StreamReader reader(stream);
    ASSERT_TRUE(stream_push(*stream, 0, bytes("abc")));
    ASSERT_TRUE(stream_finish(*stream));
  }
  EXPECT_EQ(read_all(*stream).data, "abc");
}

// Chunks pushed while nobody reads are charged to the pushing peer: within
// its allowance and the one for all peers, given back as they leave.
TEST(StreamUnread, ChunksNobodyReadsAreChargedToTheirPeerAndGivenBackAsTheyLeave) {
  UnreadBytes unread(UnreadLimits{8, 12});
  const PeerId a{{}, "a"}, b{{}, "b"};
  auto s1 = make_stream(100), s2 = make_stream(100), s3 = make_stream(100), s4 = make_stream(100);
  EXPECT_TRUE(stream_push(*s1, 0, bytes("abcd"), unread.account(a)));
  EXPECT_TRUE(stream_push(*s2, 0, bytes("efgh"), unread.account(a)));
  EXPECT_EQ(unread.account(a)->held(), 8u);

  CapturedLog log;
  // Past the peer's allowance: refused, and the stream lets go of its queue.
  EXPECT_FALSE(stream_push(*s1, 1, bytes("i"), unread.account(a)));
  EXPECT_TRUE(log.has("[clip:stream] unread_limit queued=4 received=4/100 seq=1 peer_unread=8"));
  EXPECT_EQ(s1->state.queued_bytes, 0u);
  EXPECT_EQ(unread.account(a)->held(), 4u);
  // Another peer has an allowance of its own, but all share one.
  EXPECT_TRUE(stream_push(*s3, 0, bytes("12345678"), unread.account(b)));
  EXPECT_EQ(unread.held(), 12u);
  EXPECT_FALSE(stream_push(*s4, 0, bytes("x"), unread.account(a)));
  // A stream someone reads charges nothing.
  auto read = make_stream(100);
  StreamReader reader(read);
  EXPECT_TRUE(stream_push(*read, 0, bytes(std::string(64, 'r')), unread.account(a)));
  EXPECT_EQ(unread.held(), 12u);

  // Given back as the bytes leave: read, cancelled, the stream let go of.
  std::vector<std::uint8_t> buf(3);
  ASSERT_TRUE(stream_read(*s3, buf, 1s));
  EXPECT_EQ(unread.account(b)->held(), 5u);
  cancel_file_stream(*s2);
  EXPECT_EQ(unread.account(a)->held(), 0u);
  s3.reset();
  EXPECT_EQ(unread.held(), 0u);
}

}  // namespace
}  // namespace pondrel::clipboard_engine
