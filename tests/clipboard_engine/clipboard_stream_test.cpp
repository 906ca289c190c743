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
#include "support/wait.hpp"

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

// --- a reader that falls behind ------------------------------------------------

// A small queue: these cases are about what a full one does, not its size.
constexpr StreamLimits kSmallQueue{.queue_limit = 8};

// Pushes on another thread, as the worker does, and gives their results
// once they are all done; nothing when they did not end in time (a push
// that waits for the reader never does).
std::optional<std::vector<PushResult>> push_all(ClipboardStream& stream, const std::vector<std::string>& chunks) {
  auto pushes = std::async(std::launch::async, [&] {
    std::vector<PushResult> results;
    std::uint32_t seq = 0;
    for (const auto& c : chunks) results.push_back(stream_push_chunk(stream, seq++, bytes(c)));
    return results;
  });
  if (pushes.wait_for(5s) != std::future_status::ready) {
    cancel_file_stream(stream);  // lets a waiting push go, so the test can end
    pushes.wait();
    return std::nullopt;
  }
  return pushes.get();
}

// The queue fills while its reader takes nothing: the push that finds it
// full does not wait for the reader but pauses the stream, letting that
// chunk and the later ones go. The reader still gets everything queued
// before the pause, in order, and then hears that it must ask for the rest.
TEST(StreamFallingBehind, AFullQueueWithAReaderPausesTheStreamInsteadOfWaiting) {
  CapturedLog log;
  auto stream = make_stream(20, kSmallQueue);
  StreamReader reader(stream);
  const auto results = push_all(*stream, {"abcd", "efgh", "ijkl", "mnop", "qrst"});
  ASSERT_TRUE(results) << "a push waited for the reader";
  EXPECT_EQ(*results, (std::vector<PushResult>{PushResult::Queued, PushResult::Queued, PushResult::Paused,
                                               PushResult::Paused, PushResult::Paused}));
  EXPECT_TRUE(log.has("[clip:stream] reader_behind_paused queued=8 limit=8 received=8/20 seq=2 readers=1"));
  EXPECT_EQ(log.count("reader_behind_paused"), 1u);
  EXPECT_TRUE(stream_paused(*stream));
  EXPECT_EQ(queued(*stream), 8u);

  auto out = read_all(*stream);
  EXPECT_EQ(out.data, "abcdefgh");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->text, "clipboard stream paused");
  EXPECT_EQ(out.error->kind, ErrorKind::Interrupted);

  // The rest comes as a new transfer: accepted from seq 0 again.
  stream_reset(*stream, 8, 0);
  EXPECT_FALSE(stream_paused(*stream));
  EXPECT_EQ(push_all(*stream, {"ijkl", "mnop"}), (std::vector<PushResult>{PushResult::Queued, PushResult::Queued}));
  ASSERT_TRUE(stream_finish(*stream));
  EXPECT_EQ(read_all(*stream).data, "ijklmnop");
}

// A reader waiting to gather a fuller buffer takes what is queued at once
// when the stream pauses: nothing more is coming for it to wait for.
TEST(StreamFallingBehind, APauseEndsAReadersGatherAtOnce) {
  StreamLimits limits = kSmallQueue;
  limits.read_gather = 30s;
  auto stream = make_stream(20, limits);
  StreamReader reader(stream);
  ASSERT_TRUE(stream_push(*stream, 0, bytes("abcd")));
  std::vector<std::uint8_t> buf(16);
  auto read = std::async(std::launch::async, [&] { return stream_read(*stream, buf, 30s); });
  ASSERT_TRUE(pondrel::testing::wait_until([&] {
    std::lock_guard lock(stream->mutex);
    return stream->state.wake_at != 0;  // it gathers
  }));
  ASSERT_TRUE(stream_push(*stream, 1, bytes("efgh")));
  EXPECT_EQ(stream_push_chunk(*stream, 2, bytes("ijkl")), PushResult::Paused);
  ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
  const auto n = read.get();
  ASSERT_TRUE(n) << n.error().text;
  EXPECT_EQ(*n, 8u);
}

// A queue that nobody reads would never make room: the push that finds it
// full fails the stream at once, which lets go of what it held. A reader
// that lets go of a paused stream cancels it, its queue with it.
TEST(StreamFallingBehind, AFullQueueNobodyReadsFailsAndAPausedOneGoesWithItsReader) {
  CapturedLog log;
  auto unread = make_stream(20, kSmallQueue);
  EXPECT_EQ(push_all(*unread, {"abcd", "efgh", "ijkl"}),
            (std::vector<PushResult>{PushResult::Queued, PushResult::Queued, PushResult::Refused}));
  EXPECT_TRUE(log.has("[clip:stream] queue_full_no_reader queued=8 limit=8 received=8/20 seq=2"));
  EXPECT_EQ(queued(*unread), 0u);
  EXPECT_EQ(read_all(*unread).error->text, "clipboard stream failed");

  auto paused = make_stream(20, kSmallQueue);
  auto reader = std::make_unique<StreamReader>(paused);
  ASSERT_TRUE(push_all(*paused, {"abcd", "efgh", "ijkl"}));
  ASSERT_TRUE(stream_paused(*paused));
  reader.reset();
  EXPECT_EQ(queued(*paused), 0u);
  EXPECT_EQ(read_all(*paused).error->text, "clipboard stream canceled");
}

TEST(StreamFallingBehind, AReaderLettingGoOfAFinishedStreamLeavesItAlone) {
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
