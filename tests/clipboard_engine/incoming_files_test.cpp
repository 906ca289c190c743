#include "clipboard_engine/incoming_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clipboard_engine/file_batches.hpp"
#include "common/clock.hpp"
#include "engine_fixture.hpp"
#include "file_helpers.hpp"
#include "support/standin_tools.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::clipboard_engine {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::read_file;
using testing::bytes;
namespace fs = std::filesystem;

wire::ClipFileEntry file_entry(std::uint64_t id, std::string path, std::uint64_t size,
                               std::optional<std::uint64_t> parent = std::nullopt) {
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return {id, wire::ClipFileKind::File, parent, name, path, size, 0};
}

wire::ClipFileEntry dir_entry(std::uint64_t id, std::string path) {
  auto e = file_entry(id, std::move(path), 0);
  e.kind = wire::ClipFileKind::Directory;
  return e;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.insert(e.path().filename().string());
  return names;
}

class IncomingFilesTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    shared_->cache_dir = cache_.path() / "clipboard-cache";
    fs::create_directories(shared_->cache_dir);
    shared_->run_tool = pondrel::testing::standin_tool_runner();
  }

  void offer(std::uint64_t batch, std::vector<wire::ClipFileEntry> files) {
    handle(wire::ClipFilesOffer{batch, std::move(files), false});
  }
  // The batch keeps its record, but this file is received without a stream
  // (into the cache folder), as for a batch whose files nobody streams.
  void without_stream(std::uint64_t file_id) {
    state_.file_streams.erase(file_id);
    ++state_.file_streams_version;
  }

  void start(std::uint64_t id, std::uint64_t transfer, std::string name, std::uint64_t size,
             std::uint64_t checksum = 0, std::uint64_t target = 0) {
    handle(wire::ClipFileStart{transfer, id, target, std::move(name), size, checksum});
  }
  void chunk(std::uint64_t id, std::uint64_t transfer, std::uint32_t seq, std::string_view data,
             std::uint64_t target = 0) {
    handle(wire::ClipFileChunk{transfer, id, target, seq, bytes(data)});
  }
  void end(std::uint64_t id, std::uint64_t transfer, std::uint64_t target = 0) {
    handle(wire::ClipFileEnd{transfer, id, target});
  }
  // A whole file in chunks of 4 bytes, with its checksum.
  void send_file(std::uint64_t id, std::uint64_t transfer, std::string name, std::string_view content,
                 std::uint64_t target = 0) {
    start(id, transfer, std::move(name), content.size(), fnv1a_64(content), target);
    std::uint32_t seq = 0;
    for (std::size_t at = 0; at < content.size(); at += 4) chunk(id, transfer, seq++, content.substr(at, 4), target);
    end(id, transfer, target);
  }

  pondrel::testing::TempDir cache_{"pondrel-cache"};
};

// --- offers -------------------------------------------------------------------

TEST_F(IncomingFilesTest, AValidOfferRegistersOneStreamPerFileAndNothingForFolders) {
  CapturedLog log;
  offer(7, {dir_entry(1, "d"), file_entry(2, "d/a?b.txt", 10, 1), file_entry(3, "c.txt", 5)});
  EXPECT_TRUE(log.has("[clip:lifecycle] recv_batch_registered batch=7 files=2 total_size=15 stream_backed=true"));
  ASSERT_TRUE(state_.batches.contains(7));
  EXPECT_EQ(state_.batches[7].file_ids, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_FALSE(state_.batches[7].active_transfer);
  EXPECT_EQ(state_.file_batches.size(), 2u);
  EXPECT_EQ(state_.file_paths[2], "<stream>/a_b.txt");
  ASSERT_TRUE(state_.file_streams.contains(2));
  EXPECT_EQ(state_.file_streams[2]->state.expected_size, 10u);
  EXPECT_FALSE(state_.file_streams.contains(1));
  EXPECT_TRUE(nothing_sent());
}

TEST_F(IncomingFilesTest, AnOfferAgainUnderItsBatchIdKeepsOnlyTheNewFiles) {
  for (std::uint64_t round = 0; round < 100; ++round)
    offer(7, {file_entry(10 * round + 1, "a.txt", 4), file_entry(10 * round + 2, "b.txt", 4)});
  EXPECT_EQ(state_.file_batches.size(), 2u);
  EXPECT_EQ(state_.file_paths.size(), 2u);
  EXPECT_EQ(state_.file_streams.size(), 2u);
  EXPECT_TRUE(state_.file_streams.contains(991) && state_.file_streams.contains(992));
  EXPECT_EQ(state_.batches.at(7).file_ids, (std::vector<std::uint64_t>{991, 992}));
}

TEST_F(IncomingFilesTest, InvalidOrOversizedOffersRegisterNothing) {
  std::vector<wire::ClipFileEntry> too_many;
  for (std::uint64_t i = 1; i <= 50'001; ++i) too_many.push_back(file_entry(i, "f" + std::to_string(i), 1));
  const std::vector<std::vector<wire::ClipFileEntry>> offers = {
      {},
      too_many,
      {dir_entry(1, "a"), file_entry(2, "a/../b", 1, 1)},
      {file_entry(1, "a", 1), file_entry(2, "a/b", 1, 1)},
  };
  for (const auto& files : offers) {
    CapturedLog log;
    offer(9, files);
    EXPECT_TRUE(log.has("[clip:offer] rejected invalid file tree batch=9")) << files.size();
    EXPECT_TRUE(state_.batches.empty() && state_.file_batches.empty() && state_.file_streams.empty());
  }
  too_many.pop_back();
  offer(9, too_many);
  EXPECT_EQ(state_.file_streams.size(), 50'000u);
}

TEST_F(IncomingFilesTest, ARepeatedOfferCancelsTheStreamsItReplaces) {
  offer(7, {file_entry(2, "a.txt", 3)});
  auto old_stream = state_.file_streams[2];
  offer(7, {file_entry(2, "a.txt", 3)});
  EXPECT_NE(state_.file_streams[2], old_stream);
  EXPECT_TRUE(old_stream->state.canceled);
}

// --- into a stream --------------------------------------------------------------

TEST_F(IncomingFilesTest, AFileOfARegisteredBatchReachesItsReader) {
  CapturedLog log;
  offer(7, {file_entry(2, "a.txt", 10)});
  auto stream = state_.file_streams[2];
  StreamReader reader(stream);
  send_file(2, 50, "a.txt", "0123456789");
  std::string got;
  std::vector<std::uint8_t> buf(64);
  for (;;) {
    auto n = reader.read(buf, 1s);
    ASSERT_TRUE(n) << n.error().text;
    if (*n == 0) break;
    got.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  EXPECT_EQ(got, "0123456789");
  EXPECT_TRUE(log.has("[clip:lifecycle] recv_stream_transfer_begin batch=7 transfer=50 source_path_id=2 target_path_id=0"));
  EXPECT_TRUE(log.has("recv_file_start batch=Some(7) transfer=50 source_path_id=2 target_path_id=0 name=\"a.txt\" size=10"));
  EXPECT_TRUE(log.has("[clip:recv] file complete path=<stream>/a.txt received=10"));
  EXPECT_TRUE(state_.incoming_files.empty());
  EXPECT_FALSE(state_.batches[7].completed.at(2).on_disk);
  EXPECT_TRUE(names_in(shared_->cache_dir).empty());
}

TEST_F(IncomingFilesTest, AnEmptyFileEndsItsReaderAtOnce) {
  offer(7, {file_entry(2, "e", 0)});
  send_file(2, 50, "e", "");
  std::vector<std::uint8_t> buf(8);
  EXPECT_EQ(*stream_read(*state_.file_streams[2], buf, 1s), 0u);
}

TEST_F(IncomingFilesTest, AReaderUnderItsOwnTargetGetsItsFileFromTheReceiversTable) {
  offer(7, {file_entry(2, "a.txt", 4)});
  auto mine = make_stream(4);
  register_exact_stream_receiver(*shared_->exact_receivers, {2, 77, 51}, mine);
  send_file(2, 51, "a.txt", "abcd", 77);
  EXPECT_TRUE(mine->state.finished);
  EXPECT_EQ(mine->state.queued_bytes, 4u);
  EXPECT_FALSE(take_exact_stream_receiver(*shared_->exact_receivers, {2, 77, 51}));
  EXPECT_FALSE(state_.file_streams[2]->state.finished);  // the batch's own stream saw nothing
}

TEST_F(IncomingFilesTest, AStartForAnUnregisteredTargetIsRefused) {
  CapturedLog log;
  offer(7, {file_entry(2, "a.txt", 4)});
  start(2, 51, "a.txt", 4, 0, 77);
  EXPECT_TRUE(log.has("recv_stream_target_mismatch source_path_id=2 target_path_id=77 transfer=51 expected_exact_receiver=true"));
  EXPECT_TRUE(log.has("Failed to create clipboard transfer file a.txt: missing exact stream target receiver"));
  EXPECT_TRUE(state_.incoming_files.empty());
}

struct FailedTransfer {
  const char* name;
  std::uint64_t size;
  std::uint64_t checksum;  // 0: the content's own
  std::vector<std::pair<std::uint32_t, std::string>> chunks;
  const char* line;  // %s stands for the destination
};

// Every way a transfer can go wrong; each run into a stream and into a
// partial file.
const FailedTransfer kFailures[] = {
    {"sequence_gap", 8, 0, {{0, "abcd"}, {2, "efgh"}}, "Clipboard file chunk sequence mismatch for %s: expected 1, got 2"},
    {"seq_one_first", 8, 0, {{1, "abcd"}}, "Clipboard file transfer failed before completion for %s"},
    {"short", 9, 0, {{0, "abcd"}, {1, "efgh"}}, "Clipboard file size mismatch for %s: expected 9, got 8"},
    {"long", 6, 0, {{0, "abcd"}, {1, "efgh"}}, "Clipboard file chunk overflow for %s: expected 6, got at least 8"},
    {"wrong_checksum", 8, 99, {{0, "abcd"}, {1, "efgh"}}, "Clipboard file checksum mismatch for %s: expected 99, got "},
};

std::string line_for(const FailedTransfer& f, const std::string& destination) {
  std::string line = f.line;
  line.replace(line.find("%s"), 2, destination);
  return line;
}

TEST_F(IncomingFilesTest, FailedTransfersIntoAStreamFailTheReader) {
  for (const auto& f : kFailures) {
    CapturedLog log;
    offer(7, {file_entry(2, "a.txt", f.size)});
    auto stream = state_.file_streams[2];
    start(2, 60, "a.txt", f.size, f.checksum);
    for (auto& [seq, data] : f.chunks) chunk(2, 60, seq, data);
    end(2, 60);
    EXPECT_TRUE(log.has(line_for(f, "<stream>/a.txt"))) << f.name << "\n" << log.text();
    EXPECT_FALSE(log.has("file complete")) << f.name;
    std::vector<std::uint8_t> buf(16);
    EXPECT_FALSE(stream_read(*stream, buf, 1s)) << f.name;
    EXPECT_FALSE(state_.batches[7].completed.contains(2)) << f.name;
    EXPECT_TRUE(state_.incoming_files.empty()) << f.name;
  }
}

TEST_F(IncomingFilesTest, FailedTransfersIntoTheCacheLeaveNoFileAndAskAgain) {
  for (const auto& f : kFailures) {
    CapturedLog log;
    offer(7, {file_entry(2, "a.txt", f.size)});
    without_stream(2);
    start(2, 60, "a.txt", f.size, f.checksum);
    for (auto& [seq, data] : f.chunks) chunk(2, 60, seq, data);
    end(2, 60);
    const fs::path folder = shared_->cache_dir / "7";
    EXPECT_TRUE(log.has(line_for(f, (folder / "a.txt").string()))) << f.name << "\n" << log.text();
    EXPECT_TRUE(names_in(folder).empty()) << f.name;
    auto retry = expect_sent<wire::ClipFilesRequest>();
    EXPECT_EQ(retry.batch_id, 7u);
    EXPECT_EQ(retry.file_id, std::optional<std::uint64_t>(2));
    EXPECT_NE(retry.transfer_id, 60u);
    EXPECT_TRUE(log.has("[clip:lifecycle] recv_file_retry batch=7 transfer=60 retry_transfer=")) << f.name;
  }
}

TEST_F(IncomingFilesTest, ABatchFileIsAskedForThreeTimesAtMost) {
  CapturedLog log;
  offer(7, {file_entry(2, "a.txt", 4)});
  without_stream(2);
  for (std::uint64_t transfer = 60; transfer < 64; ++transfer) {
    start(2, transfer, "a.txt", 4);
    end(2, transfer);
  }
  for (int i = 0; i < 3; ++i) expect_sent<wire::ClipFilesRequest>();
  EXPECT_TRUE(nothing_sent());
  EXPECT_TRUE(log.has("recv_file_failed batch=7 transfer=63 source_path_id=2 target_path_id=0 after 3 retries"));
}

// --- into the cache folder -------------------------------------------------------

TEST_F(IncomingFilesTest, ABatchFileWithoutAStreamIsRenamedIntoTheBatchFolder) {
  CapturedLog log;
  offer(7, {file_entry(2, "a.txt", 10)});
  without_stream(2);
  start(2, 60, "a.txt", 10, fnv1a_64("0123456789"));
  chunk(2, 60, 0, "01234");
  const fs::path dest = shared_->cache_dir / "7" / "a.txt";
  EXPECT_EQ(read_file(dest.string() + ".pondrel-part"), "01234");
  EXPECT_FALSE(fs::exists(dest));
  chunk(2, 60, 1, "56789");
  end(2, 60);
  EXPECT_EQ(read_file(dest), "0123456789");
  EXPECT_EQ(names_in(dest.parent_path()), (std::set<std::string>{"a.txt"}));
  EXPECT_TRUE(log.has("[clip:lifecycle] recv_transfer_begin batch=7 transfer=60 previous_transfer=None"));
  EXPECT_EQ(state_.batches[7].active_transfer, std::optional<std::uint64_t>(60));
  EXPECT_TRUE(state_.batches[7].completed.at(2).on_disk);
}

TEST_F(IncomingFilesTest, ANewTransferOfTheBatchDropsTheFilesOfTheOldOne) {
  CapturedLog log;
  offer(7, {file_entry(2, "a.txt", 4), file_entry(3, "b.txt", 4)});
  without_stream(2);
  without_stream(3);
  start(2, 60, "a.txt", 4);
  chunk(2, 60, 0, "ab");
  start(3, 61, "b.txt", 4);
  EXPECT_TRUE(log.has("recv_replace_active_file batch=7 transfer=61 previous_transfer=60 file=2"));
  EXPECT_TRUE(log.has("recv_transfer_begin batch=7 transfer=61 previous_transfer=Some(60)"));
  EXPECT_EQ(names_in(shared_->cache_dir / "7"), (std::set<std::string>{"b.txt.pondrel-part"}));
  chunk(2, 60, 1, "cd");
  EXPECT_TRUE(log.has("recv_stale_chunk source_path_id=2 target_path_id=0 transfer=60") ||
              log.has("recv_chunk_without_start source_path_id=2 target_path_id=0 transfer=60"));
}

// Each started file is a partial file held open: a peer that starts every
// file of its batch at once gets its bound of them, and a transfer fallen
// silent makes room for the next start.
TEST_F(IncomingFilesTest, APeerHasAtMostItsBoundOfTransfersOpenAndSilentOnesMakeRoom) {
  ManualClock clock;
  shared_->clock = &clock;
  const std::uint64_t files = kMaxIncomingFilesPerPeer + 10;
  std::vector<wire::ClipFileEntry> entries;
  for (std::uint64_t id = 1; id <= files; ++id) entries.push_back(file_entry(id, fmt::format("f{}.txt", id), 4));
  offer(7, std::move(entries));
  for (std::uint64_t id = 1; id <= files; ++id) without_stream(id);
  CapturedLog log;
  for (std::uint64_t id = 1; id <= files; ++id) start(id, 60, fmt::format("f{}.txt", id), 4);
  EXPECT_EQ(state_.incoming_files.size(), kMaxIncomingFilesPerPeer);
  EXPECT_EQ(names_in(shared_->cache_dir / "7").size(), kMaxIncomingFilesPerPeer);
  EXPECT_TRUE(log.has(fmt::format("[clip:lifecycle] recv_file_refused source_path_id={} target_path_id=0 transfer=60: "
                                  "{} transfers open, {} from this peer",
                                  kMaxIncomingFilesPerPeer + 1, kMaxIncomingFilesPerPeer, kMaxIncomingFilesPerPeer)))
      << log.text();

  // Every open one but the first falls silent; the first keeps sending.
  clock.advance(kIncomingFileIdle / 2);
  chunk(1, 60, 0, "ab");
  clock.advance(kIncomingFileIdle / 2 + 1ms);
  start(files, 60, fmt::format("f{}.txt", files), 4);
  EXPECT_EQ(state_.incoming_files.size(), 2u);
  EXPECT_EQ(names_in(shared_->cache_dir / "7"),
            (std::set<std::string>{"f1.txt.pondrel-part", fmt::format("f{}.txt.pondrel-part", files)}));
  chunk(1, 60, 1, "cd");
  end(1, 60);
  EXPECT_EQ(read_file(shared_->cache_dir / "7" / "f1.txt"), "abcd");
}

TEST_F(IncomingFilesTest, FilesWhoseNamesCollideNeverShareAPath) {
  offer(7, {dir_entry(1, "x"), dir_entry(4, "y"), dir_entry(5, "z"), file_entry(2, "x/a?b", 1, 1),
            file_entry(3, "y/a_b", 1, 4), file_entry(6, "z/A_B", 1, 5)});
  offer(8, {file_entry(12, "a_b", 1)});
  for (auto id : {2, 3, 6, 12}) without_stream(id);
  // Two starts open before either ends: existence alone would give both one path.
  start(2, 60, "a?b", 1);
  start(3, 60, "a_b", 1);
  start(6, 60, "A_B", 1);
  start(12, 70, "a_b", 1);
  for (auto [id, transfer, data] : {std::tuple{2, 60, "2"}, std::tuple{3, 60, "3"}, std::tuple{6, 60, "6"}, std::tuple{12, 70, "c"}}) {
    chunk(id, transfer, 0, data);
    end(id, transfer);
  }
  const auto in7 = names_in(shared_->cache_dir / "7");
  EXPECT_EQ(in7.size(), 3u);
  EXPECT_EQ(read_file(shared_->cache_dir / "7" / "a_b"), "2");
  EXPECT_EQ(read_file(shared_->cache_dir / "7" / "a_b (1)"), "3");
  EXPECT_EQ(read_file(shared_->cache_dir / "8" / "a_b"), "c");
}

TEST_F(IncomingFilesTest, ThreeFilesOfOneNameGetNumberedNames) {
  offer(7, {dir_entry(1, "x"), dir_entry(3, "y"), dir_entry(5, "z"), file_entry(2, "x/a.txt", 1, 1),
            file_entry(4, "y/a.txt", 1, 3), file_entry(6, "z/a.txt", 1, 5)});
  for (auto id : {2, 4, 6}) {
    without_stream(id);
    start(id, 60, "a.txt", 1);
    chunk(id, 60, 0, "x");
    end(id, 60);
  }
  EXPECT_EQ(names_in(shared_->cache_dir / "7"), (std::set<std::string>{"a.txt", "a (1).txt", "a (2).txt"}));
}

// --- the batch as a whole ----------------------------------------------------------

TEST_F(IncomingFilesTest, ABatchEndCompletesTheBatchOrAsksForItWholeAgain) {
  CapturedLog log;
  offer(7, {file_entry(2, "a.txt", 4), file_entry(3, "b.txt", 4)});
  without_stream(2);
  without_stream(3);
  // A chunk that the link corrupted: b.txt fails its checksum.
  send_file(2, 60, "a.txt", "abcd");
  start(3, 60, "b.txt", 4, fnv1a_64("efgh"));
  chunk(3, 60, 0, "efgX");
  end(3, 60);
  (void)expect_sent<wire::ClipFilesRequest>();  // the file's own retry
  handle(wire::ClipFilesEnd{7, 60});
  auto again = expect_sent<wire::ClipFilesRequest>();
  EXPECT_EQ(again.batch_id, 7u);
  EXPECT_EQ(again.file_id, std::nullopt);
  EXPECT_TRUE(log.has("[clip:lifecycle] recv_batch_incomplete batch=7 transfer=60 retry_transfer=" +
                      std::to_string(again.transfer_id) + " requesting_retry"));
  // The batch sent whole again arrives intact.
  send_file(2, again.transfer_id, "a.txt", "abcd");
  send_file(3, again.transfer_id, "b.txt", "efgh");
  handle(wire::ClipFilesEnd{7, again.transfer_id});
  EXPECT_TRUE(log.has("recv_batch_complete batch=7 transfer=" + std::to_string(again.transfer_id) + " cache_files=2"));
  EXPECT_EQ(read_file(shared_->cache_dir / "7" / "b.txt"), "efgh");
  EXPECT_FALSE(state_.batches.contains(7));
  EXPECT_TRUE(nothing_sent());
}

TEST_F(IncomingFilesTest, TheFourthIncompleteBatchGivesUpAndLeavesNoFile) {
  CapturedLog log;
  offer(7, {file_entry(2, "a.txt", 4), file_entry(3, "b.txt", 4)});
  without_stream(2);
  without_stream(3);
  std::uint64_t transfer = 60;
  // Every time the link loses b.txt on the way.
  for (int attempt = 0; attempt < 4; ++attempt) {
    send_file(2, transfer, "a.txt", "abcd");
    handle(wire::ClipFilesEnd{7, transfer});
    if (attempt < 3) {
      auto again = expect_sent<wire::ClipFilesRequest>();
      ASSERT_EQ(again.file_id, std::nullopt) << attempt;
      transfer = again.transfer_id;
    }
  }
  EXPECT_TRUE(log.has("[clip:lifecycle] recv_batch_failed batch=7 transfer=" + std::to_string(transfer) +
                      " cache_files=1 after 3 retries"));
  EXPECT_TRUE(nothing_sent());
  EXPECT_TRUE(names_in(shared_->cache_dir / "7").empty());
}

TEST_F(IncomingFilesTest, AStaleBatchEndOrOneOfAnUnknownBatchChangesNothing) {
  CapturedLog log;
  handle(wire::ClipFilesEnd{99, 1});
  offer(7, {file_entry(2, "a.txt", 4)});
  without_stream(2);
  start(2, 60, "a.txt", 4);
  handle(wire::ClipFilesEnd{7, 59});
  EXPECT_TRUE(log.has("[clip:lifecycle] recv_stale_batch_end batch=7 transfer=59 active_transfer=Some(60)"));
  EXPECT_FALSE(state_.batches.at(7).end_received);
  EXPECT_TRUE(nothing_sent());
}

TEST_F(IncomingFilesTest, ACancelStopsOurSendsAndResetsTheReceiveState) {
  CapturedLog log;
  offer(7, {file_entry(2, "a.txt", 4)});
  without_stream(2);
  start(2, 60, "a.txt", 4);
  chunk(2, 60, 0, "ab");
  handle(wire::ClipFilesCancel{7, 60});
  EXPECT_TRUE(log.has("[clip:lifecycle] cancel_outgoing_missing batch=7 transfer=60"));
  EXPECT_TRUE(log.has("[clip:lifecycle] recv_cancel_cleaned batch=7 transfer=Some(60)"));
  EXPECT_TRUE(names_in(shared_->cache_dir / "7").empty());
  EXPECT_TRUE(state_.incoming_files.empty());
}

TEST_F(IncomingFilesTest, RepeatingAnOfferKeepsTheInstallUntilThePasteboardChanges) {
  std::vector<std::uint64_t> installs;
  shared_->install_file_list = [&](ClipboardShared& shared, std::uint64_t batch,
                                   const std::vector<wire::ClipFileEntry>&, std::vector<SharedStream> streams, bool,
                                   const OutboundSender&) -> Result<void> {
    EXPECT_EQ(streams.size(), 1u);
    installs.push_back(batch);
    shared.installs->file_batch.store(batch);
    shared.installs->change_count.store(static_cast<std::uint32_t>(change_count()));
    return {};
  };
  CapturedLog log;
  offer(7, {file_entry(2, "a.txt", 4)});
  auto stream = state_.file_streams.at(2);
  offer(7, {file_entry(2, "a.txt", 4)});
  EXPECT_TRUE(log.has("remote file offer refreshed for current stream-backed batch=7 files=1; keeping existing"));
  EXPECT_EQ(state_.file_streams.at(2), stream);
  copy_text("something else");
  offer(7, {file_entry(2, "a.txt", 4)});
  EXPECT_TRUE(log.has("remote file offer batch=7 has existing stream state but platform promise is Some(7); "
                      "reinstalling"));
  EXPECT_EQ(installs, (std::vector<std::uint64_t>{7, 7}));
  EXPECT_TRUE(log.has("[clip:offer] remote file promise set batch=7 files=1 cut=false; content waits for paste"));
}

TEST_F(IncomingFilesTest, OnlyTheNewestBatchesStayRegisteredUnlessBeingRead) {
  offer(1, {file_entry(101, "a.txt", 4)});
  StreamReader reading(state_.file_streams.at(101));
  for (std::uint64_t batch = 2; batch <= kMaxRegisteredBatches + 5; ++batch)
    offer(batch, {file_entry(100 + batch, "a.txt", 4)});
  EXPECT_EQ(state_.batches.size(), kMaxRegisteredBatches);
  EXPECT_TRUE(state_.batches.contains(1)) << "a batch being read is kept";
  for (std::uint64_t gone = 2; gone <= 6; ++gone) {
    EXPECT_FALSE(state_.batches.contains(gone)) << gone;
    EXPECT_FALSE(state_.file_streams.contains(100 + gone)) << gone;
    EXPECT_FALSE(state_.file_batches.contains(100 + gone)) << gone;
  }
  EXPECT_TRUE(state_.batches.contains(kMaxRegisteredBatches + 5));
  EXPECT_EQ(state_.file_streams.size(), kMaxRegisteredBatches);
}

TEST_F(IncomingFilesTest, AFileListNamesOnlyFilesOfThisMachinesCacheFolder) {
  const fs::path cached = shared_->cache_dir / "7" / "a.txt";
  fs::create_directories(cached.parent_path());
  std::ofstream(cached) << "a";
  const fs::path outside = cache_.path() / "secret.txt";
  std::ofstream(outside) << "s";
  fs::create_symlink(outside, shared_->cache_dir / "7" / "link.txt");
  CapturedLog log;
  handle(wire::ClipFileList{{outside.string(), (shared_->cache_dir / ".." / "secret.txt").string(),
                             (shared_->cache_dir / "7" / "link.txt").string(), shared_->cache_dir.string(),
                             "relative/a.txt", cached.string()}});
  EXPECT_TRUE(log.has("5 path(s) outside this machine's clipboard cache folder ignored")) << log.text();
  EXPECT_FALSE(log.has("secret"));
  EXPECT_TRUE(log.has("Clipboard file list set to 1 received file(s)"));
  auto urls = platform::general_pasteboard()->urls();
  EXPECT_EQ(urls, (std::vector<std::string>{platform::file_url_for_path(fs::canonical(cached).string())}));

  // Nothing of ours named: the pasteboard stays as it was.
  const auto count = change_count();
  handle(wire::ClipFileList{{outside.string()}});
  EXPECT_EQ(change_count(), count);
}

// --- what peers cannot do ----------------------------------------------------------

TEST_F(IncomingFilesTest, AFileNobodyAskedForNeverReachesTheDisk) {
  CapturedLog log;
  start(99, 60, "big.bin", 1ull << 40);
  for (std::uint32_t seq = 0; seq < 3; ++seq) chunk(99, 60, seq, "data");
  end(99, 60);
  EXPECT_TRUE(log.has(
      "[clip:lifecycle] recv_unrequested_file_dropped kind=ClipFileStart source_path_id=99 target_path_id=0 transfer=60"));
  EXPECT_FALSE(log.has("big.bin"));
  EXPECT_TRUE(names_in(shared_->cache_dir).empty());
  EXPECT_TRUE(state_.incoming_files.empty());
}

TEST_F(IncomingFilesTest, AResetDeletesOnlyFilesTheEngineWrote) {
  // A file at the path a stream's label names, relative to where we run.
  pondrel::testing::TempDir cwd{"pondrel-cwd"};
  struct BackToWhereWeWere {
    fs::path was = fs::current_path();
    ~BackToWhereWeWere() { fs::current_path(was); }
  } back;
  fs::current_path(cwd.path());
  fs::create_directories("<stream>");
  std::ofstream("<stream>/a.txt") << "not ours";

  offer(7, {file_entry(2, "a.txt", 2), file_entry(3, "b.txt", 2)});
  without_stream(3);
  send_file(3, 61, "b.txt", "bb");
  send_file(2, 60, "a.txt", "aa");
  ASSERT_EQ(state_.batches[7].completed.size(), 2u);
  ASSERT_TRUE(fs::exists(shared_->cache_dir / "7" / "b.txt"));
  offer(7, {file_entry(2, "a.txt", 2), file_entry(3, "b.txt", 2)});

  EXPECT_EQ(read_file(cwd.path() / "<stream>" / "a.txt"), "not ours");
  EXPECT_FALSE(fs::exists(shared_->cache_dir / "7" / "b.txt"));
}

// --- a worker that never hangs ----------------------------------------------------

constexpr std::size_t kChunk = 16 * 1024;

TEST_F(IncomingFilesTest, AStreamThatNobodyReadsNeverHoldsTheWorker) {
  CapturedLog log;
  const std::uint32_t chunks = static_cast<std::uint32_t>(kStreamQueueLimit / kChunk) + 8;
  const std::uint64_t size = std::uint64_t{chunks} * kChunk;
  offer(7, {file_entry(2, "big.bin", size)});
  start(2, 60, "big.bin", size);
  const std::string data(kChunk, 'x');
  auto worker = std::async(std::launch::async, [&] {
    for (std::uint32_t seq = 0; seq < chunks; ++seq) chunk(2, 60, seq, data);
    end(2, 60);
  });
  ASSERT_EQ(worker.wait_for(20s), std::future_status::ready);
  // Refused once the sender's allowance for unread bytes is spent, long
  // before the queue is full.
  EXPECT_TRUE(log.has("[clip:stream] unread_limit"));
  EXPECT_FALSE(log.has("queue_full_no_reader"));
  EXPECT_TRUE(log.has("Clipboard file transfer failed before completion for <stream>/big.bin"));
  EXPECT_EQ(state_.file_streams[2]->state.queued_bytes, 0u);
  EXPECT_EQ(state_.unread.held(), 0u);
}

// A peer offers a batch of its own and streams every file in, while nobody
// here asked for any of them: what its chunks hold stays within its
// allowance, however many files it opens, over either of its connections
// (the second names no device). A file someone reads is not charged. The
// peer's link ending drops its transfers and what they held.
TEST_F(IncomingFilesTest, ChunksNobodyAskedForStayWithinTheirPeersAllowanceUntilItsLinkEnds) {
  const PeerId flooder{SocketAddr::v4(10, 0, 0, 9, 19877), "flooder"};
  const PeerId second_connection{flooder.addr, std::nullopt};
  const auto from_flooder = [&](wire::Message m) { handle_clipboard_message(*shared_, std::move(m), state_, flooder); };

  // Each file gets less than a stream's queue and less than the allowance.
  constexpr std::uint64_t kFiles = 8, kSize = 2 * 1024 * 1024, kPushed = 768 * 1024;
  std::vector<wire::ClipFileEntry> files;
  for (std::uint64_t id = 1; id <= kFiles + 1; ++id) files.push_back(file_entry(id, "f" + std::to_string(id), kSize));
  from_flooder(wire::ClipFilesOffer{7, files, false});
  StreamReader reading(state_.file_streams.at(kFiles + 1));  // the last file has a reader
  const std::vector<std::uint8_t> data(kChunk, 'x');
  CapturedLog log;
  for (std::uint64_t id = 1; id <= kFiles + 1; ++id) {
    const PeerId& by = id % 2 == 0 ? second_connection : flooder;
    handle_clipboard_message(*shared_, wire::ClipFileStart{60 + id, id, 0, "f", kSize, 0}, state_, by);
    for (std::uint32_t seq = 0; seq < kPushed / kChunk; ++seq)
      handle_clipboard_message(*shared_, wire::ClipFileChunk{60 + id, id, 0, seq, data}, state_, by);
  }
  std::uint64_t unread_queued = 0;
  for (std::uint64_t id = 1; id <= kFiles; ++id) unread_queued += state_.file_streams.at(id)->state.queued_bytes;
  EXPECT_GT(unread_queued, 0u);
  EXPECT_LE(unread_queued, UnreadLimits{}.per_peer);
  EXPECT_EQ(state_.unread.held(), unread_queued);
  EXPECT_TRUE(log.has("[clip:stream] unread_limit"));
  EXPECT_EQ(state_.file_streams.at(kFiles + 1)->state.queued_bytes, kPushed);

  handle_peer_gone(*shared_, state_, flooder);
  EXPECT_TRUE(log.has("[clip:lifecycle] peer_gone peer=flooder@10.0.0.9:19877 sends_ended=0 receives_dropped=9"));
  EXPECT_TRUE(state_.incoming_files.empty());
  EXPECT_EQ(state_.unread.held(), 0u);
  for (std::uint64_t id = 1; id <= kFiles + 1; ++id) EXPECT_EQ(state_.file_streams.at(id)->state.queued_bytes, 0u);
}

// A batch with a transfer under way is kept past the limit of registered
// batches; once every transfer of it is dead (failed, its stream done, or
// silent for a reader's idle time) it may go like any older batch.
TEST_F(IncomingFilesTest, ABatchIsKeptWhileATransferOfItGoesOnAndMayExpireOnceAllAreDead) {
  ManualClock clock;
  shared_->clock = &clock;
  struct Case {
    const char* name;
    std::function<void(std::uint64_t file, std::uint64_t transfer)> kill;
  };
  const Case cases[] = {
      {"silent", [&](std::uint64_t, std::uint64_t) { clock.advance(kIncomingFileIdle); }},
      {"failed", [&](std::uint64_t file, std::uint64_t transfer) { chunk(file, transfer, 5, "late"); }},
      {"stream_cancelled", [&](std::uint64_t file, std::uint64_t) { cancel_file_stream(*state_.file_streams.at(file)); }},
  };
  std::uint64_t next = 100;
  for (const auto& c : cases) {
    CapturedLog log;
    const std::uint64_t batch = next++, file = batch * 10, transfer = batch * 100;
    offer(batch, {file_entry(file, "a.txt", 100)});
    start(file, transfer, "a.txt", 100);
    chunk(file, transfer, 0, "data");
    for (std::size_t i = 0; i < kMaxRegisteredBatches; ++i, ++next)
      offer(next, {file_entry(next * 10, "b.txt", 4)});
    clock.advance(kIncomingFileIdle - std::chrono::seconds(1));
    offer(next, {file_entry(next * 10, "b.txt", 4)});
    ++next;
    EXPECT_TRUE(state_.batches.contains(batch)) << c.name << ": its transfer goes on";

    c.kill(file, transfer);
    offer(next, {file_entry(next * 10, "b.txt", 4)});
    ++next;
    EXPECT_FALSE(state_.batches.contains(batch)) << c.name;
    EXPECT_TRUE(log.has("[clip:lifecycle] recv_batch_expired batch=" + std::to_string(batch) + " files=1")) << c.name;
    EXPECT_FALSE(state_.file_streams.contains(file)) << c.name;
  }
}

// A reader that takes a little and then lets go: the rest of its transfer
// is refused at once, and the end reports the transfer failed.
TEST_F(IncomingFilesTest, AReaderGoingAwayMidTransferFailsItsTransfer) {
  CapturedLog log;
  offer(7, {file_entry(2, "big.bin", 8 * kChunk)});
  auto reader = std::make_unique<StreamReader>(state_.file_streams[2]);
  start(2, 60, "big.bin", 8 * kChunk);
  const std::string data(kChunk, 'x');
  chunk(2, 60, 0, data);
  std::vector<std::uint8_t> buf(kChunk);
  ASSERT_TRUE(reader->read(buf, 5s));
  reader.reset();
  for (std::uint32_t seq = 1; seq < 8; ++seq) chunk(2, 60, seq, data);
  end(2, 60);
  EXPECT_TRUE(log.has("Clipboard file transfer failed before completion for <stream>/big.bin"));
  EXPECT_TRUE(state_.file_streams[2]->state.canceled);
}

// Bytes that differ from chunk to chunk, so a chunk out of place shows.
std::string chunk_bytes(std::uint64_t file, std::uint32_t seq) {
  return std::string(kChunk, static_cast<char>('a' + (file * 7 + seq) % 26));
}

// One reader per transfer, registered under a target of its own as a
// WebDAV GET registers it, and the stream's bytes once it has read them.
struct TargetReader {
  FileKey key;
  SharedStream stream;
  std::unique_ptr<StreamReader> reader;
  TargetReader(ExactStreamReceivers& receivers, FileKey k, std::uint64_t size)
      : key(k), stream(make_stream(size)), reader(std::make_unique<StreamReader>(stream)) {
    register_exact_stream_receiver(receivers, key, stream);
  }
  // Everything queued, and how the read ended: "" at the stream's end.
  std::pair<std::string, std::string> read_queued() {
    std::string got;
    std::vector<std::uint8_t> buf(256 * 1024);
    for (;;) {
      auto n = reader->read(buf, 5s);
      if (!n) return {got, n.error().text};
      if (*n == 0) return {got, ""};
      got.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
  }
};

// One reader of a large file reads nothing while the worker takes in its
// chunks, then those of another reader of the same file, of another file
// of the batch, and of another peer's file. The slow reader's transfer
// fills its stream's queue and is paused there, its peer asked to stop it;
// the worker never waits for it, so every other reader gets its bytes. The
// slow reader still gets every byte queued before the pause, then hears
// that it has to ask for the rest.
TEST_F(IncomingFilesTest, AReaderThatFallsBehindHoldsNoOtherReaderFileOrPeer) {
  CapturedLog log;
  const PeerId a{SocketAddr::v4(10, 0, 0, 1, 19877), "a"}, b{SocketAddr::v4(10, 0, 0, 2, 19877), "b"};
  const auto from = [&](const PeerId& peer, wire::Message m) {
    handle_clipboard_message(*shared_, std::move(m), state_, peer);
  };
  constexpr std::uint32_t kLargeChunks = kStreamQueueLimit / kChunk + 16, kSmallChunks = 4;
  constexpr std::uint64_t kLarge = std::uint64_t{kLargeChunks} * kChunk, kSmall = kSmallChunks * kChunk;
  from(a, wire::ClipFilesOffer{7, {file_entry(2, "large.bin", kLarge), file_entry(3, "small.bin", kSmall)}, false});
  from(b, wire::ClipFilesOffer{8, {file_entry(4, "theirs.bin", kSmall)}, false});
  auto& receivers = *shared_->exact_receivers;
  TargetReader slow(receivers, {2, 1001, 60}, kLarge);
  TargetReader same_file(receivers, {2, 1002, 61}, kSmall);  // a range of the same file
  TargetReader other_file(receivers, {3, 1003, 62}, kSmall);
  TargetReader other_peer(receivers, {4, 1004, 63}, kSmall);

  // The worker's queue, in the order the peers' messages arrived.
  std::vector<std::pair<PeerId, wire::Message>> arrived;
  const auto transfer = [&](const PeerId& peer, const TargetReader& r, std::uint64_t size, std::uint32_t chunks) {
    arrived.emplace_back(peer, wire::ClipFileStart{r.key.transfer_id, r.key.file_id, r.key.target_id, "f", size, 0});
    for (std::uint32_t seq = 0; seq < chunks; ++seq) {
      const auto data = chunk_bytes(r.key.file_id, seq);
      arrived.emplace_back(peer, wire::ClipFileChunk{r.key.transfer_id, r.key.file_id, r.key.target_id, seq,
                                                     {data.begin(), data.end()}});
    }
    arrived.emplace_back(peer, wire::ClipFileEnd{r.key.transfer_id, r.key.file_id, r.key.target_id});
  };
  transfer(a, slow, kLarge, kLargeChunks);
  transfer(a, same_file, kSmall, kSmallChunks);
  transfer(a, other_file, kSmall, kSmallChunks);
  transfer(b, other_peer, kSmall, kSmallChunks);
  auto worker = std::async(std::launch::async, [&] {
    for (auto& [peer, m] : arrived) from(peer, std::move(m));
  });
  if (worker.wait_for(10s) != std::future_status::ready) {
    slow.reader.reset();  // lets the waiting worker go, so the test can end
    worker.wait();
    FAIL() << "the worker waited for the slow reader";
  }

  for (auto* r : {&same_file, &other_file, &other_peer}) {
    std::string expected;
    for (std::uint32_t seq = 0; seq < kSmallChunks; ++seq) expected += chunk_bytes(r->key.file_id, seq);
    const auto [got, ended] = r->read_queued();
    EXPECT_TRUE(got == expected) << r->key.transfer_id;
    EXPECT_EQ(ended, "") << r->key.transfer_id;
  }
  const auto paused_at = std::to_string(kStreamQueueLimit) + "/" + std::to_string(kLarge);
  EXPECT_TRUE(log.has("[clip:lifecycle] recv_stream_paused batch=Some(7) transfer=60 source_path_id=2 "
                      "target_path_id=1001 received=" + paused_at));
  EXPECT_TRUE(log.has("[clip:lifecycle] recv_paused_file_end source_path_id=2 target_path_id=1001 transfer=60"));
  const auto cancel = expect_sent<wire::ClipFilesCancel>();
  EXPECT_EQ(cancel.batch_id, 7u);
  EXPECT_EQ(cancel.transfer_id, 60u);
  EXPECT_TRUE(nothing_sent());

  std::string before_pause;
  for (std::uint32_t seq = 0; seq < kStreamQueueLimit / kChunk; ++seq) before_pause += chunk_bytes(2, seq);
  const auto [got, ended] = slow.read_queued();
  EXPECT_TRUE(got == before_pause) << got.size();
  EXPECT_EQ(ended, "clipboard stream paused");
  EXPECT_TRUE(state_.incoming_files.empty());
}

// The peer's link ends while this machine reads from it: the reader of a
// paused transfer, one still receiving and one whose request has not been
// answered yet all hear at once, without the bytes still queued, and why.
// With no way left to that peer, asking again is pointless; with another
// way left, a reader may ask again. A reader of a peer that link was the
// only way to hears it is out of reach; one of a peer still reached reads
// on. When the network says no link reaches the peer, that holds, though
// an envelope of the peer that was on its way may make it look reached.
TEST_F(IncomingFilesTest, APeersLinkEndingTellsEveryReaderOfItAtOnceAndWhy) {
  const PeerId a{SocketAddr::v4(10, 0, 0, 1, 19877), "a"};
  const PeerId behind{SocketAddr::v4(10, 0, 0, 2, 19877), "behind"};
  const PeerId other{SocketAddr::v4(10, 0, 0, 3, 19877), "other"};
  constexpr std::uint32_t kPausingChunks = kStreamQueueLimit / kChunk + 1;
  constexpr std::uint64_t kLarge = 2 * kStreamQueueLimit, kSmall = 4 * kChunk;
  struct Case {
    bool other_way;
    const char* error;
    bool for_good;
    PeerLoss loss = PeerLoss::LinkEnded;
  };
  const Case cases[] = {{false, "clipboard source not reachable", true},
                        {true, "clipboard source's link ended", false},
                        {true, "clipboard source not reachable", true, PeerLoss::OutOfReach}};
  std::uint64_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    shared_->reachable = [&](const PeerId& peer) { return peer == a ? c.other_way : peer == other; };
    const std::uint64_t batch = 7 + n, large = 20 + n, small = 30 + n, t = 100 * (++n);
    const auto from_a = [&](wire::Message m) { handle_clipboard_message(*shared_, std::move(m), state_, a); };
    from_a(wire::ClipFilesOffer{batch, {file_entry(large, "large.bin", kLarge), file_entry(small, "small.bin", kSmall)},
                                false});
    auto& receivers = *shared_->exact_receivers;
    TargetReader paused(receivers, {large, 1001, t + 1}, kLarge);
    TargetReader receiving(receivers, {small, 1002, t + 2}, kSmall);
    TargetReader asked(receivers, {small, 1003, t + 3}, kSmall);
    from_a(wire::ClipFileStart{t + 1, large, 1001, "large.bin", kLarge, 0});
    for (std::uint32_t seq = 0; seq < kPausingChunks; ++seq)
      from_a(wire::ClipFileChunk{t + 1, large, 1001, seq, bytes(chunk_bytes(large, seq))});
    ASSERT_TRUE(stream_paused(*paused.stream));
    EXPECT_EQ(expect_sent<wire::ClipFilesCancel>(), (wire::ClipFilesCancel{batch, t + 1}));
    from_a(wire::ClipFileStart{t + 2, small, 1002, "small.bin", kSmall, 0});
    from_a(wire::ClipFileChunk{t + 2, small, 1002, 0, bytes(chunk_bytes(small, 0))});
    TargetReader from_behind(receivers, {small, 1004, t + 4}, kSmall);
    TargetReader from_other(receivers, {small, 1005, t + 5}, kSmall);
    for (const auto& [peer, r] : {std::pair{behind, &from_behind}, std::pair{other, &from_other}}) {
      const auto& key = r->key;
      handle_clipboard_message(*shared_, wire::ClipFileStart{key.transfer_id, small, key.target_id, "s", kSmall, 0},
                               state_, peer);
      handle_clipboard_message(
          *shared_, wire::ClipFileChunk{r->key.transfer_id, small, r->key.target_id, 0, bytes(chunk_bytes(small, 0))},
          state_, peer);
    }

    handle_peer_gone(*shared_, state_, a, {{t + 3, a}}, c.loss);
    {
      const auto [got, ended] = from_behind.read_queued();
      EXPECT_EQ(got.size(), 0u);
      EXPECT_EQ(ended, "clipboard source not reachable");
    }
    std::vector<std::uint8_t> first(kChunk);
    const auto read = from_other.reader->read(first, 5s);
    EXPECT_TRUE(read && *read == kChunk) << (read ? "" : read.error().text);
    EXPECT_EQ(state_.incoming_files.size(), 1u);
    state_.incoming_files.clear();
    for (auto* r : {&paused, &receiving, &asked}) {
      SCOPED_TRACE(r->key.transfer_id);
      const auto [got, ended] = r->read_queued();
      EXPECT_EQ(got.size(), 0u);
      EXPECT_EQ(ended, c.error);
      EXPECT_EQ(stream_failed_for_good(*r->stream), c.for_good);
    }
    EXPECT_TRUE(state_.incoming_files.empty());
    EXPECT_FALSE(take_exact_stream_receiver(receivers, asked.key));
    EXPECT_TRUE(nothing_sent());
  }
}

}  // namespace
}  // namespace pondrel::clipboard_engine
