// Serving peers' requests for offered files: what goes on the wire for whole
// batches, single files and ranges, what is refused, how running sends are
// replaced and cancelled, and how the pool that runs them shares its few
// threads between peers.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "clipboard_engine/file_send_pool.hpp"
#include "clipboard_engine/source_file.hpp"
#include "common/fnv.hpp"
#include "common/log_repeats.hpp"
#include "file_send_fixture.hpp"
#include "support/proc_memory.hpp"

namespace pondrel::clipboard_engine {
namespace {

using testing::CapturedLog;
using testing::Drained;
using testing::pattern_bytes;
using pondrel::testing::wait_until;

constexpr std::uint64_t kServeBatch = 900;
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
const std::optional<std::string> kPeer = "peer-b";

class FileServeTest : public testing::FileSendTest {};

TEST_F(FileServeTest, ARangeIsClampedToTheFileAndSendsExactlyThoseBytes) {
  const std::string content = pattern_bytes(40000);
  struct Case {
    const char* what;
    std::string content;
    std::uint64_t offset, length;
    std::uint64_t sent_offset, sent_length;
  };
  const Case cases[] = {
      {"from the start", content, 0, 100, 0, 100},
      {"the middle", content, 16000, 20000, 16000, 20000},
      {"up to the end", content, 39990, 10, 39990, 10},
      {"length past the end", content, 39000, 5000, 39000, 1000},
      {"offset past the end", content, 50000, 10, 40000, 0},
      {"an empty file", "", 0, 10, 0, 0},
      // Values that would wrap if added up unchecked.
      {"largest offset and length", content, kLargest, kLargest, 40000, 0},
      {"largest length", content, 10, kLargest, 10, 39990},
  };
  std::uint64_t transfer = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CapturedLog log;
    offer(kServeBatch, {make_file("r.bin", c.content, 5)}, false);
    Drained d = serve(wire::ClipFilesRequestRange{kServeBatch, ++transfer, 5, 77, c.offset, c.length}, kPeer);
    const auto& f = d.files[5];
    ASSERT_TRUE(f.start);
    EXPECT_EQ(f.start->size, c.sent_length);
    EXPECT_EQ(f.start->checksum, 0u);
    EXPECT_EQ(f.start->target_id, 77u);
    EXPECT_EQ(f.bytes, c.content.substr(c.sent_offset, c.sent_length));
    EXPECT_TRUE(f.ended);
    EXPECT_TRUE(d.batch_ends.empty());
    EXPECT_TRUE(log.has(fmt::format("offset={} source_size={} checksum_mode=Streaming", c.sent_offset,
                                    c.content.size())));
    EXPECT_TRUE(log.has(fmt::format("range=Some(({}, {}))", c.offset, c.length)));
  }
}

TEST_F(FileServeTest, ChunksAreFullSizedAndNumberedFromZero) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> chunks;
  };
  const Case cases[] = {
      {0, {}},
      {1, {1}},
      {16384, {16384}},
      {16385, {16384, 1}},
      {3 * 16384 + 5, {16384, 16384, 16384, 5}},
  };
  std::uint64_t transfer = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string content = pattern_bytes(c.size);
    offer(kServeBatch, {make_file("c.bin", content, 6)}, false);
    Drained d = serve(wire::ClipFilesRequest{kServeBatch, ++transfer, 6, 0}, kPeer);
    const auto& f = d.files[6];
    ASSERT_TRUE(f.start);
    EXPECT_EQ(f.start->size, c.size);
    EXPECT_EQ(f.chunk_sizes, c.chunks);
    std::vector<std::uint32_t> seqs;
    for (std::uint32_t i = 0; i < c.chunks.size(); ++i) seqs.push_back(i);
    EXPECT_EQ(f.seqs, seqs);
    EXPECT_EQ(f.bytes, content);
    EXPECT_TRUE(f.ended);
    // start, chunks, end; nothing else
    EXPECT_EQ(d.messages, c.chunks.size() + 2);
  }
}

TEST_F(FileServeTest, AWholeBatchCarriesChecksumsAndEndsTheBatchOneFileDoesNeither) {
  const std::string a = pattern_bytes(20000), b = "second file";
  offer(kServeBatch, {make_file("a.bin", a, 11), make_file("b.txt", b, 12)}, false);

  CapturedLog log;
  Drained whole = serve(wire::ClipFilesRequest{kServeBatch, 1, std::nullopt, 0}, kPeer);
  ASSERT_TRUE(whole.files[11].start && whole.files[12].start);
  EXPECT_EQ(whole.files[11].start->checksum, fnv1a_64(a));
  EXPECT_EQ(whole.files[12].start->checksum, fnv1a_64(b));
  EXPECT_EQ(whole.files[11].start->name, "a.bin");
  EXPECT_EQ(whole.files[11].bytes, a);
  EXPECT_EQ(whole.files[12].bytes, b);
  ASSERT_EQ(whole.batch_ends.size(), 1u);
  EXPECT_EQ(whole.batch_ends[0], (wire::ClipFilesEnd{kServeBatch, 1}));
  EXPECT_EQ(log.count("checksum_mode=Verified"), 2u);
  EXPECT_TRUE(log.has("[clip:lifecycle] send_begin batch=900 transfer=1 source_path_id=None target_path_id=0 files=2 "
                      "range=None"));

  Drained one = serve(wire::ClipFilesRequest{kServeBatch, 2, 12, 0}, kPeer);
  ASSERT_TRUE(one.files[12].start);
  EXPECT_EQ(one.files[12].start->checksum, 0u);
  EXPECT_EQ(one.files[12].bytes, b);
  EXPECT_FALSE(one.files.contains(11));
  EXPECT_TRUE(one.batch_ends.empty());
  EXPECT_EQ(log.count("checksum_mode=Streaming"), 1u);
}

TEST_F(FileServeTest, ASourceThatChangedSinceTheCopyIsNotSentAndTheOthersStillAre) {
  struct Case {
    const char* what;
    void (*change)(const std::filesystem::path& path);
  };
  const Case cases[] = {
      {"grown", [](const std::filesystem::path& p) { std::ofstream(p, std::ios::app) << "more"; }},
      {"touched", [](const std::filesystem::path& p) {
         struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 5}};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       }},
      {"replaced by a link", [](const std::filesystem::path& p) {
         const auto other = p.parent_path() / "other.txt";
         std::filesystem::copy_file(p, other, std::filesystem::copy_options::overwrite_existing);
         std::filesystem::remove(p);
         std::filesystem::create_symlink(other, p);
       }},
      {"replaced by a folder", [](const std::filesystem::path& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       }},
      {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); }},
  };
  std::uint64_t transfer = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.path() / "edited.txt");
    const auto edited = make_file("edited.txt", "as copied", 21);
    const auto kept = make_file("kept.txt", "untouched", 22);
    offer(kServeBatch, {edited, kept}, false);
    c.change(edited.source_path);
    CapturedLog log;
    Drained d = serve(wire::ClipFilesRequest{kServeBatch, ++transfer, std::nullopt, 0}, kPeer);
    EXPECT_FALSE(d.files.contains(21));
    EXPECT_EQ(d.files[22].bytes, "untouched");
    EXPECT_EQ(d.batch_ends.size(), 1u);
    EXPECT_TRUE(log.has(fmt::format("[clip:lifecycle] send_file_error batch=900 transfer={} file=21 path={}: ",
                                    transfer, edited.source_path.string())));
    if (std::string_view(c.what) != "removed") {
      EXPECT_TRUE(log.has("clipboard source changed since copy"));
    }
  }
}

TEST_F(FileServeTest, RequestsThatCannotBeServedSendNothing) {
  offer(kServeBatch, {make_file("a.txt", "a", 31)}, false);
  struct Case {
    wire::Message request;
    const char* line;
  };
  const Case cases[] = {
      {wire::ClipFilesRequest{kServeBatch + 1, 1, std::nullopt, 0}, "Clipboard file request for unknown batch 901"},
      {wire::ClipFilesRequest{kServeBatch, 2, 99, 0}, "[clip:lifecycle] request_unknown_file batch=900 transfer=2 file=Some(99)"},
      {wire::ClipFilesRequestRange{kServeBatch, 3, std::nullopt, 0, 0, 1},
       "[clip:lifecycle] refusing ranged batch request without file id batch=900 transfer=3"},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    handle_from(c.request, kPeer);
    EXPECT_TRUE(nothing_sent()) << c.line;
    EXPECT_TRUE(log.has(c.line)) << log.text();
    EXPECT_EQ(running_sends(), 0u);
  }
}

TEST_F(FileServeTest, TheSameRequestTwiceIsServedOnceAndANewerWholeBatchRequestReplacesTheRunningOne) {
  // A channel of one message keeps each sender inside its file until the
  // test reads.
  use_outbound_capacity(1);
  const std::string big = pattern_bytes(40 * 16384);
  offer(kServeBatch, {make_file("big.bin", big, 41)}, false);
  CapturedLog log;

  handle_from(wire::ClipFilesRequest{kServeBatch, 1, std::nullopt, 0}, kPeer);
  ASSERT_TRUE(wait_until([&] { return log.has("send_file_start transfer=1"); }));
  handle_from(wire::ClipFilesRequest{kServeBatch, 1, std::nullopt, 0}, kPeer);
  EXPECT_TRUE(log.has("[clip:lifecycle] send_already_active batch=900 transfer=1 file=None"));
  EXPECT_EQ(running_sends(), 1u);

  handle_from(wire::ClipFilesRequest{kServeBatch, 2, std::nullopt, 0}, kPeer);
  EXPECT_TRUE(log.has(
      "[clip:lifecycle] send_replace_active batch=900 transfer=2 file=None previous_transfer=1 previous_file=None"));
  EXPECT_EQ(running_sends(), 1u);

  Drained d = drain_all();
  // The first send stops at its next chunk and closes nothing; the second
  // sends the whole batch.
  EXPECT_TRUE(log.has("[clip:lifecycle] send_canceled batch=900 transfer=1 file=None notify=false"));
  ASSERT_EQ(d.batch_ends.size(), 1u);
  EXPECT_EQ(d.batch_ends[0].transfer_id, 2u);
  EXPECT_EQ(log.count("send_file_end transfer=1 "), 0u);
  EXPECT_EQ(log.count("send_file_end transfer=2 "), 1u);
}

TEST_F(FileServeTest, ACancelMidFileStopsTheSenderWithinASecond) {
  use_outbound_capacity(4);
  // Sparse: large on paper, cheap to make and to read.
  const auto path = dir_.path() / "huge.bin";
  {
    std::ofstream(path, std::ios::binary);
    std::filesystem::resize_file(path, 64ull * 1024 * 1024);
  }
  offer(kServeBatch, {source_of(path, "huge.bin", 51), make_file("next.txt", "next", 52)}, false);
  CapturedLog log;
  handle_from(wire::ClipFilesRequest{kServeBatch, 7, std::nullopt, 0}, kPeer);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(next_sent());

  handle_from(wire::ClipFilesCancel{kServeBatch, 8}, kPeer);
  EXPECT_TRUE(log.has("[clip:lifecycle] cancel_outgoing_missing batch=900 transfer=8"));
  const auto cancelled = std::chrono::steady_clock::now();
  handle_from(wire::ClipFilesCancel{kServeBatch, 7}, kPeer);
  EXPECT_TRUE(log.has("[clip:lifecycle] cancel_received batch=900 transfer=7"));
  EXPECT_TRUE(log.has("[clip:lifecycle] cancel_outgoing_applied batch=900 transfer=7 file=None"));
  EXPECT_EQ(running_sends(), 0u);

  std::size_t after = 0;
  bool stray_end = false;
  auto take = [&](std::chrono::milliseconds wait) {
    auto m = next_sent(wait);
    if (!m) return false;
    ++after;
    stray_end |= std::holds_alternative<wire::ClipFileEnd>(*m) || std::holds_alternative<wire::ClipFilesEnd>(*m);
    return true;
  };
  while (!log.has("send_canceled batch=900 transfer=7")) {
    if (std::chrono::steady_clock::now() - cancelled > std::chrono::seconds(1)) break;
    take(std::chrono::milliseconds(5));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
  // The sender may stop before the test has read what it queued earlier.
  while (take(std::chrono::milliseconds(0))) {
  }
  EXPECT_TRUE(log.has("[clip:lifecycle] send_file_canceled transfer=7 file=51"));
  EXPECT_TRUE(log.has("[clip:lifecycle] send_canceled_before_file batch=900 transfer=7 request_file=None file=52"));
  // What was queued before the cancel, and at most the chunk in hand.
  EXPECT_LE(after, 6u);
  EXPECT_FALSE(stray_end);
  EXPECT_TRUE(nothing_sent());
}

TEST_F(FileServeTest, ASenderWaitingForRoomHearsItsCancelWhileTheQueueStaysFull) {
  use_outbound_capacity(2);
  const auto path = dir_.path() / "stuck.bin";
  {
    std::ofstream(path, std::ios::binary);
    std::filesystem::resize_file(path, 64ull * 1024 * 1024);
  }
  offer(kServeBatch, {source_of(path, "stuck.bin", 61)}, false);
  CapturedLog log;
  handle_from(wire::ClipFilesRequest{kServeBatch, 9, std::nullopt, 0}, kPeer);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (outbound_.size() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(outbound_.size(), 2u);

  // Nobody takes from the queue: only the cancel can end the sender's wait.
  const auto cancelled = std::chrono::steady_clock::now();
  handle_from(wire::ClipFilesCancel{kServeBatch, 9}, kPeer);
  while (!log.has("send_canceled batch=900 transfer=9") &&
         std::chrono::steady_clock::now() - cancelled < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
  EXPECT_TRUE(log.has("[clip:lifecycle] send_file_canceled transfer=9 file=61"));
  EXPECT_FALSE(log.has("[clip:send:queue_closed]"));
  EXPECT_EQ(outbound_.size(), 2u);
}

// Holes read as zeros without a read from the system; the data around them
// must come out exactly where it lies, whatever the buffer and the start.
TEST_F(FileServeTest, ASparseSourceReadsAsItsBytesFromAnyOffsetInAnyBufferSize) {
  constexpr std::size_t kSize = 3 * 1024 * 1024;
  std::string expected(kSize, '\0');
  const auto path = dir_.path() / "sparse.bin";
  {
    std::ofstream out(path, std::ios::binary);
    const std::pair<std::size_t, std::size_t> pieces[] = {{0, 5000}, {1024 * 1024 + 123, 70000}, {kSize - 10, 10}};
    for (auto [at, length] : pieces) {
      for (std::size_t i = at; i < at + length; ++i) expected[i] = static_cast<char>('a' + i % 23);
      out.seekp(static_cast<std::streamoff>(at));
      out.write(expected.data() + at, static_cast<std::streamsize>(length));
    }
  }
  const auto source = source_of(path, "sparse.bin", 71);
  // Each read fills `parts` buffers of `buffer` bytes in turn, as a sender
  // reads a run of chunks; more parts than one call to the system takes
  // go on in further calls.
  struct Case {
    std::uint64_t from;
    std::size_t buffer;
    std::size_t parts = 1;
  };
  for (const Case c : {Case{0, 16384}, Case{0, 7}, Case{0, 1 << 20}, Case{4000, 16384}, Case{2 * 1024 * 1024, 4096},
                       Case{kSize - 5, 16384}, Case{0, 16384, 16}, Case{4000, 1000, 7}, Case{0, 4096, 100},
                       Case{kSize - 20000, 16384, 16}}) {
    auto file = SourceFile::open(source);
    ASSERT_TRUE(file) << file.error().text;
    ASSERT_TRUE(file->seek(c.from));
    std::string got;
    std::vector<std::vector<std::uint8_t>> buffers(c.parts, std::vector<std::uint8_t>(c.buffer, 0xEE));
    const std::vector<std::span<std::uint8_t>> parts(buffers.begin(), buffers.end());
    for (;;) {
      auto n = c.parts == 1 ? file->read(buffers[0]) : file->read_parts(parts);
      ASSERT_TRUE(n);
      if (*n == 0) break;
      for (std::size_t i = 0, left = *n; left > 0; ++i) {
        const std::size_t take = std::min(left, c.buffer);
        got.append(reinterpret_cast<const char*>(buffers[i].data()), take);
        left -= take;
      }
    }
    EXPECT_TRUE(got == expected.substr(c.from)) << "from " << c.from << " buffer " << c.buffer << " parts " << c.parts;
  }
}

TEST_F(FileServeTest, ProgressIsLoggedEveryEightMebibytesAndAtTheEnd) {
  const std::string content = pattern_bytes(16 * 1024 * 1024 + 10);
  offer(kServeBatch, {make_file("p.bin", content, 61)}, false);
  CapturedLog log;
  Drained d = serve(wire::ClipFilesRequest{kServeBatch, 3, 61, 0}, kPeer);
  EXPECT_EQ(d.files[61].bytes.size(), content.size());
  EXPECT_EQ(log.count("send_file_progress"), 3u);
  EXPECT_TRUE(log.has("send_file_progress transfer=3 file=61 sent=8388608/16777226 offset=0 source_size=16777226"));
  EXPECT_TRUE(log.has("send_file_progress transfer=3 file=61 sent=16777216/16777226"));
  EXPECT_TRUE(log.has("send_file_progress transfer=3 file=61 sent=16777226/16777226"));
  EXPECT_TRUE(log.has("[clip:lifecycle] send_file_end transfer=3 source_path_id=61 target_path_id=0 name=\"p.bin\" "
                      "sent=16777226 offset=0 source_size=16777226"));
}

// --- the pool that runs the sends -------------------------------------------------

constexpr std::uint64_t kMiB = 1024 * 1024;

long process_threads() { return pondrel::testing::proc_status_kb(::getpid(), "Threads"); }

// A peer asks for the same large file again and again while nobody reads
// what is sent: its requests wait in its own queue, never on a thread of
// their own, and beyond its share they are refused with a limited line.
// Another peer still gets in, and its small file is through after a turn
// or so of the sends ahead of it, not after one of them ends.
TEST_F(FileServeTest, APeersFloodTakesNoThreadsAndHoldsAnotherPeersFileBackOnlyForATurn) {
  use_outbound_capacity(1);
  offer(kServeBatch, {sparse_file("huge.bin", 64 * kMiB, 71), make_file("small.txt", "small", 72)}, false);
  const FileSendPoolBounds bounds;  // the record's pool has the defaults
  const long threads_before = process_threads();
  CapturedLog log;
  for (std::uint64_t t = 1; t <= bounds.per_peer + 36; ++t)
    handle_from(wire::ClipFilesRequest{kServeBatch, t, 71, 0}, "flooder");
  ASSERT_TRUE(wait_until([&] { return log.count("send_file_start transfer=") >= 1; }));
  EXPECT_EQ(shared_->file_send_pool->held(peer_id("flooder")), bounds.per_peer);
  EXPECT_EQ(running_sends(), bounds.per_peer);
  EXPECT_LE(shared_->file_send_pool->threads(), bounds.workers);
  EXPECT_LE(process_threads(), threads_before + static_cast<long>(bounds.workers));
  EXPECT_TRUE(log.has("refusing file request batch=900 transfer=" + std::to_string(bounds.per_peer + 1) +
                      " peer=flooder@0.0.0.0:0: the peer's sends fill its share of the file senders"));
  const auto refusals = log.count("[clip:lifecycle] refusing file request");
  EXPECT_GE(refusals, 1u);
  EXPECT_LE(refusals, log::kRepeatBurst);

  handle_from(wire::ClipFilesRequest{kServeBatch, 500, 72, 0}, "good");
  EXPECT_EQ(shared_->file_send_pool->held(peer_id("good")), 1u);
  std::uint64_t flooder_bytes = 0;
  bool good_ended = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!good_ended && std::chrono::steady_clock::now() < until) {
    auto m = next_sent(std::chrono::milliseconds(100));
    if (!m) continue;
    if (auto* c = std::get_if<wire::ClipFileChunk>(&*m); c && c->transfer_id != 500) flooder_bytes += c->data.size();
    if (auto* e = std::get_if<wire::ClipFileEnd>(&*m); e && e->transfer_id == 500) good_ended = true;
  }
  EXPECT_TRUE(good_ended);
  // A send that kept its thread to the end of its file would hold the good
  // peer back for 64 MiB.
  EXPECT_LT(flooder_bytes, 8 * bounds.turn_bytes) << flooder_bytes;
}

TEST_F(FileServeTest, APeersLinkEndingEndsItsWaitingAndRunningSendsAndNoOtherPeers) {
  use_outbound_capacity(1);
  offer(kServeBatch, {sparse_file("huge.bin", 64 * kMiB, 81), sparse_file("two.bin", 2 * kMiB, 82)}, false);
  for (std::uint64_t t = 1; t <= 10; ++t) handle_from(wire::ClipFilesRequest{kServeBatch, t, 81, 0}, "leaver");
  handle_from(wire::ClipFilesRequest{kServeBatch, 100, 82, 0}, "stayer");
  ASSERT_TRUE(wait_until([&] { return outbound_.size() == 1; }));
  auto& pool = *shared_->file_send_pool;
  EXPECT_EQ(pool.held(peer_id("leaver")), 10u);

  CapturedLog log;
  handle_peer_gone(*shared_, state_, peer_id("leaver"));
  EXPECT_TRUE(log.has("[clip:lifecycle] peer_gone peer=leaver@0.0.0.0:0 sends_ended=10 receives_dropped=0"))
      << log.text();
  EXPECT_EQ(running_sends(), 1u);
  // The running ones stop at their wait for room, though nobody reads.
  EXPECT_TRUE(wait_until([&] { return pool.held(peer_id("leaver")) == 0; }, std::chrono::seconds(1)));

  Drained d = drain_all();
  EXPECT_EQ(d.files[82].bytes.size(), 2 * kMiB);
  EXPECT_TRUE(d.files[82].ended);
  EXPECT_EQ(log.count("send_file_end transfer="), 1u);
  EXPECT_EQ(pool.held(), 0u);
}

// Two peers fetch the same batch whole at once: the second peer's request
// is no newer request of the first, and its cancel names a transfer that
// is not its own. Both get every byte and their batch's end; the large
// file's turns pause and pick up again mid-checksum and mid-file.
TEST_F(FileServeTest, AWholeBatchRequestOrACancelTouchesOnlyTheSendsOfThePeerThatSentIt) {
  use_outbound_capacity(1);
  const std::string big = pattern_bytes(3 * kMiB + 1000);
  offer(kServeBatch, {make_file("big.bin", big, 41), make_file("b.txt", "bb", 42)}, false);
  CapturedLog log;
  handle_from(wire::ClipFilesRequest{kServeBatch, 1, std::nullopt, 0}, "good");
  handle_from(wire::ClipFilesRequest{kServeBatch, 2, std::nullopt, 0}, "other");
  handle_from(wire::ClipFilesCancel{kServeBatch, 1}, "other");
  EXPECT_FALSE(log.has("send_replace_active"));
  EXPECT_TRUE(log.has("[clip:lifecycle] cancel_outgoing_missing batch=900 transfer=1"));
  EXPECT_EQ(running_sends(), 2u);

  struct Got {
    std::map<std::uint64_t, std::string> bytes;
    std::map<std::uint64_t, std::uint64_t> checksums;
    bool batch_end = false;
  };
  std::map<std::uint64_t, Got> by_transfer;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(by_transfer[1].batch_end && by_transfer[2].batch_end) && std::chrono::steady_clock::now() < until) {
    auto m = next_sent(std::chrono::milliseconds(100));
    if (!m) continue;
    if (auto* s = std::get_if<wire::ClipFileStart>(&*m)) by_transfer[s->transfer_id].checksums[s->id] = s->checksum;
    if (auto* c = std::get_if<wire::ClipFileChunk>(&*m))
      by_transfer[c->transfer_id].bytes[c->id].append(c->data.begin(), c->data.end());
    if (auto* e = std::get_if<wire::ClipFilesEnd>(&*m)) by_transfer[e->transfer_id].batch_end = true;
  }
  for (std::uint64_t t : {1, 2}) {
    auto& got = by_transfer[t];
    EXPECT_TRUE(got.batch_end) << t;
    EXPECT_TRUE(got.bytes[41] == big) << t;
    EXPECT_EQ(got.bytes[42], "bb") << t;
    EXPECT_EQ(got.checksums[41], fnv1a_64(big)) << t;
  }
  // The same peer's newer request still replaces its own.
  handle_from(wire::ClipFilesRequest{kServeBatch, 3, std::nullopt, 0}, "good");
  handle_from(wire::ClipFilesRequest{kServeBatch, 4, std::nullopt, 0}, "good");
  EXPECT_TRUE(log.has("send_replace_active batch=900 transfer=4 file=None previous_transfer=3"));
  drain_all();
}

}  // namespace
}  // namespace pondrel::clipboard_engine
