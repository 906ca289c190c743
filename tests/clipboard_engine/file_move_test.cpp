// A peer's report that it moved a cut batch: the sources go only when that
// peer was sent every file whole, and only files still as they were copied.
#include <sys/stat.h>

#include <functional>

#include "clipboard_engine/file_deliveries.hpp"
#include "clipboard_engine/file_move.hpp"
#include "file_send_fixture.hpp"

namespace pondrel::clipboard_engine {
namespace {

using testing::CapturedLog;
using pondrel::testing::wait_until;

constexpr std::uint64_t kMoveBatch = 500;
const std::optional<std::string> kB = "peer-b";
const std::optional<std::string> kC = "peer-c";

TEST(FileDeliveriesTest, PiecesAddUpToAWholeFileOnlyWhenTheyCoverIt) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;  // offset, length
    std::uint64_t size;
    bool whole;
  };
  const Case cases[] = {
      {"nothing sent", {}, 10, false},
      {"the whole file", {{0, 10}}, 10, true},
      {"an empty file, sent", {{0, 0}}, 0, true},
      {"an empty file, never sent", {}, 0, false},
      {"two halves", {{5, 5}, {0, 5}}, 10, true},
      {"overlapping pieces", {{0, 6}, {4, 6}}, 10, true},
      {"a gap", {{0, 4}, {5, 5}}, 10, false},
      {"missing the start", {{1, 9}}, 10, false},
      {"missing the end", {{0, 9}}, 10, false},
      {"a piece inside another", {{0, 10}, {2, 3}}, 10, true},
      {"a piece that would wrap", {{0, 3}, {3, std::numeric_limits<std::uint64_t>::max()}}, 10, true},
      {"an empty piece past the end of a non-empty file", {{10, 0}}, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileDeliveries d;
    for (auto [offset, length] : c.pieces) d.record("b", 1, offset, length);
    EXPECT_EQ(d.whole("b", 1, c.size), c.whole);
    EXPECT_FALSE(d.whole("c", 1, c.size));
    EXPECT_FALSE(d.whole("b", 2, c.size));
  }
}

TEST(FileDeliveriesTest, ScatteredPiecesBeyondTheLimitAreNotKept) {
  FileDeliveries d;
  const std::uint64_t n = FileDeliveries::kMaxPiecesPerFile;
  // Every other byte, more pieces than are kept: those past the limit are
  // lost, so the whole file never counts; the kept ones still add up once
  // the gaps between them come.
  for (std::uint64_t i = 0; i < n + 5; ++i) d.record("b", 1, 2 * i, 1);
  for (std::uint64_t i = 0; i < n + 5; ++i) d.record("b", 1, 2 * i + 1, 1);
  EXPECT_FALSE(d.whole("b", 1, 2 * (n + 5)));
  EXPECT_TRUE(d.whole("b", 1, 2 * n - 1));
}

class FileMoveTest : public testing::FileSendTest {
 protected:
  void SetUp() override {
    FileSendTest::SetUp();
    a_ = make_file("a.txt", "alpha", 1);
    b_ = make_file("b.txt", std::string(40000, 'b'), 2);
  }
  bool exists(const FileSource& s) { return std::filesystem::exists(s.source_path); }
  void request_file(std::uint64_t transfer, std::uint64_t id, const std::optional<std::string>& peer) {
    serve(wire::ClipFilesRequest{kMoveBatch, transfer, id, 0}, peer);
  }

  FileSource a_, b_;
};

TEST_F(FileMoveTest, TheSourcesGoOnlyWhenTheReportingPeerGotEveryFileWhole) {
  using Steps = std::function<void()>;
  struct Case {
    const char* what;
    bool cut;
    Steps before;
    std::optional<std::string> mover;
    bool a_deleted, b_deleted;
    const char* line;
  };
  const Case cases[] = {
      {"the whole batch to the mover", true,
       [this] { serve(wire::ClipFilesRequest{kMoveBatch, 1, std::nullopt, 0}, kB); }, kB, true, true,
       nullptr},
      {"each file on its own to the mover", true,
       [this] {
         request_file(1, 1, kB);
         request_file(2, 2, kB);
       },
       kB, true, true, nullptr},
      {"one file in ranges, the other whole", true,
       [this] {
         serve(wire::ClipFilesRequestRange{kMoveBatch, 1, 2, 0, 20000, 30000}, kB);
         serve(wire::ClipFilesRequestRange{kMoveBatch, 2, 2, 0, 0, 20000}, kB);
         request_file(3, 1, kB);
       },
       kB, true, true, nullptr},
      {"everything to another peer", true,
       [this] { serve(wire::ClipFilesRequest{kMoveBatch, 1, std::nullopt, 0}, kB); }, kC, false, false,
       "[clip:move] keeping sources of batch=500: peer=peer-c was sent 0/2 files whole"},
      {"nothing to anyone", true, [] {}, kB, false, false,
       "[clip:move] keeping sources of batch=500: peer=peer-b was sent 0/2 files whole"},
      {"one file of two", true, [this] { request_file(1, 1, kB); }, kB, false, false,
       "[clip:move] keeping sources of batch=500: peer=peer-b was sent 1/2 files whole"},
      {"part of a file", true,
       [this] {
         request_file(1, 1, kB);
         serve(wire::ClipFilesRequestRange{kMoveBatch, 2, 2, 0, 0, 39999}, kB);
       },
       kB, false, false, "[clip:move] keeping sources of batch=500: peer=peer-b was sent 1/2 files whole"},
      {"a report that names no peer", true,
       [this] { serve(wire::ClipFilesRequest{kMoveBatch, 1, std::nullopt, 0}, std::nullopt); },
       std::nullopt, false, false, "[clip:move] keeping sources of batch=500: the move report names no peer"},
      {"a file edited after the copy", true,
       [this] {
         serve(wire::ClipFilesRequest{kMoveBatch, 1, std::nullopt, 0}, kB);
         std::ofstream(a_.source_path, std::ios::app) << " edited";
       },
       kB, false, true, nullptr},
      {"a copy, not a cut", false,
       [this] { serve(wire::ClipFilesRequest{kMoveBatch, 1, std::nullopt, 0}, kB); }, kB, false, false,
       "[clip:move] ignoring move completion for copy batch=500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    a_ = make_file("a.txt", "alpha", 1);
    b_ = make_file("b.txt", std::string(40000, 'b'), 2);
    offer(kMoveBatch, {a_, b_}, c.cut);
    c.before();
    CapturedLog log;
    handle_from(wire::ClipFilesMoved{kMoveBatch}, c.mover);
    EXPECT_TRUE(log.has("[clip:move] remote paste completed as move batch=500"));
    EXPECT_EQ(!exists(a_), c.a_deleted);
    EXPECT_EQ(!exists(b_), c.b_deleted);
    if (c.line) {
      EXPECT_TRUE(log.has(c.line)) << log.text();
    }
    // A batch whose sources were deleted is gone; a kept one can still be pasted.
    EXPECT_EQ(offered(kMoveBatch), !c.a_deleted && !c.b_deleted);
  }
}

TEST_F(FileMoveTest, AMoveForAnUnknownBatchDeletesNothing) {
  offer(kMoveBatch, {a_, b_}, true);
  serve(wire::ClipFilesRequest{kMoveBatch, 1, std::nullopt, 0}, kB);
  CapturedLog log;
  handle_from(wire::ClipFilesMoved{kMoveBatch + 1}, kB);
  EXPECT_TRUE(log.has("[clip:move] move completion for unknown batch=501"));
  EXPECT_TRUE(exists(a_) && exists(b_));
}

TEST_F(FileMoveTest, AMoveWhileASendRunsDeletesAfterTheSendEnds) {
  use_outbound_capacity(1);
  b_ = make_file("b.txt", std::string(40 * 16384, 'b'), 2);
  offer(kMoveBatch, {a_, b_}, true);
  CapturedLog log;
  handle_from(wire::ClipFilesRequest{kMoveBatch, 1, std::nullopt, 0}, kB);
  ASSERT_TRUE(next_sent());
  handle_from(wire::ClipFilesMoved{kMoveBatch}, kB);
  EXPECT_TRUE(log.has("[clip:move] deferring source delete until send completes batch=500"));
  EXPECT_TRUE(exists(a_) && exists(b_));

  testing::Drained d = drain_all();
  EXPECT_EQ(d.files[2].bytes.size(), 40u * 16384);
  EXPECT_EQ(d.batch_ends.size(), 1u);
  EXPECT_TRUE(wait_until([&] { return !exists(a_) && !exists(b_); }));
  EXPECT_FALSE(offered(kMoveBatch));
}

TEST_F(FileMoveTest, AMoveThatWaitedForASendToAnotherPeerKeepsTheSources) {
  use_outbound_capacity(1);
  offer(kMoveBatch, {a_, b_}, true);
  CapturedLog log;
  handle_from(wire::ClipFilesRequest{kMoveBatch, 1, std::nullopt, 0}, kC);
  ASSERT_TRUE(next_sent());
  handle_from(wire::ClipFilesMoved{kMoveBatch}, kB);
  EXPECT_TRUE(log.has("deferring source delete until send completes batch=500"));
  drain_all();
  EXPECT_TRUE(wait_until(
      [&] { return log.has("[clip:move] keeping sources of batch=500: peer=peer-b was sent 0/2 files whole"); }));
  EXPECT_TRUE(exists(a_) && exists(b_));
  EXPECT_TRUE(offered(kMoveBatch));

  // The batch stays on offer: once the peer has it all, its report counts.
  serve(wire::ClipFilesRequest{kMoveBatch, 2, std::nullopt, 0}, kB);
  handle_from(wire::ClipFilesMoved{kMoveBatch}, kB);
  EXPECT_FALSE(exists(a_) || exists(b_));
}

TEST_F(FileMoveTest, ReadsBySeveralRunningSendsCountOnceTheLastOfThemEnds) {
  use_outbound_capacity(1);
  b_ = make_file("b.txt", std::string(40 * 16384, 'b'), 2);
  offer(kMoveBatch, {a_, b_}, true);
  CapturedLog log;
  handle_from(wire::ClipFilesRequest{kMoveBatch, 1, 1, 0}, kB);
  handle_from(wire::ClipFilesRequest{kMoveBatch, 2, 2, 0}, kB);
  ASSERT_TRUE(next_sent());
  handle_from(wire::ClipFilesMoved{kMoveBatch}, kB);
  drain_all();
  EXPECT_TRUE(wait_until([&] { return !exists(a_) && !exists(b_); }));
  EXPECT_FALSE(log.has("keeping sources"));
}

TEST_F(FileMoveTest, DeletingTakesOnlyUnchangedRegularFilesAndRunsOncePerBatch) {
  const auto link_target = make_file("target.txt", "t", 9);
  const auto linked = dir_.path() / "linked.txt";
  std::filesystem::create_symlink(link_target.source_path, linked);
  FileSource as_link = link_target;
  as_link.source_path = linked;
  as_link.source_id = 3;
  offer(kMoveBatch, {a_, b_, as_link}, true);
  std::ofstream(b_.source_path, std::ios::app) << "edited";

  CapturedLog log;
  delete_moved_sources(*shared_->local_file_offers, kMoveBatch);
  EXPECT_FALSE(exists(a_));
  EXPECT_TRUE(exists(b_));
  EXPECT_TRUE(std::filesystem::is_symlink(linked));
  EXPECT_TRUE(exists(link_target));
  delete_moved_sources(*shared_->local_file_offers, kMoveBatch);
  EXPECT_TRUE(log.has("[clip:move] source files already cleared batch=500"));

  offer(kMoveBatch, {b_}, false);
  delete_moved_sources(*shared_->local_file_offers, kMoveBatch);
  EXPECT_TRUE(log.has("[clip:move] refusing to delete copy batch=500"));
}

}  // namespace
}  // namespace pondrel::clipboard_engine
