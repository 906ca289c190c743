#include "clipboard_engine/file_broker.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>

#include "clipboard/transfer_progress.hpp"
#include "engine_fixture.hpp"
#include "file_helpers.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace pondrel::clipboard_engine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::read_file;

constexpr std::uint64_t kBatch = 7;
constexpr std::uint64_t kFile = 2;

class FileBrokerTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (const char* home = std::getenv("HOME")) old_home_ = home;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    else ::unsetenv("HOME");
  }

  // A batch of one file as the engine registers it, and the broker's record of it.
  void offer(std::string name, std::uint64_t size) {
    handle(wire::ClipFilesOffer{kBatch, {{kFile, wire::ClipFileKind::File, std::nullopt, name, name, size, 0}}, false});
    entry_.name = name;
    entry_.file_id = kFile;
    entry_.size = size;
    entry_.outbound = sender_;
    entry_.ids = shared_->ids;
    entry_.stream = state_.file_streams.at(kFile);
    entry_.progress = shared_->transfer_progress;
    entry_.batch_id = kBatch;
  }

  // Plays the peer for the next request: sends `content` through the engine,
  // whatever the offer said its size was. Returns the request.
  std::future<wire::ClipFilesRequest> peer_answers(std::string content) {
    return std::async(std::launch::async, [this, content = std::move(content)] {
      auto request = expect_sent<wire::ClipFilesRequest>();
      const auto t = request.transfer_id;
      handle(wire::ClipFileStart{t, kFile, 0, entry_.name, content.size(), 0});
      std::uint32_t seq = 0;
      for (std::size_t at = 0; at < content.size(); at += 16 * 1024) {
        auto piece = content.substr(at, 16 * 1024);
        handle(wire::ClipFileChunk{t, kFile, 0, seq++, {piece.begin(), piece.end()}});
      }
      handle(wire::ClipFileEnd{t, kFile, 0});
      return request;
    });
  }

  pondrel::testing::TempDir home_{"pondrel-home"};
  pondrel::testing::TempDir out_{"pondrel-out"};
  std::optional<std::string> old_home_;
  RemoteFileEntry entry_;
};

TEST_F(FileBrokerTest, AFetchWritesTheWholeFileAndReportsItDone) {
  std::string content(100'000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  offer("report.pdf", content.size());
  auto peer = peer_answers(content);
  const fs::path dest = out_ / "sub" / "report.pdf";
  auto done = fetch_remote_file_to_path(entry_, dest);
  ASSERT_TRUE(done) << done.error().text;
  auto request = peer.get();
  EXPECT_EQ(request.batch_id, kBatch);
  EXPECT_EQ(request.file_id, std::optional<std::uint64_t>(kFile));
  EXPECT_EQ(request.target_id, 0u);
  EXPECT_EQ(read_file(dest), content);
  EXPECT_FALSE(fs::exists(out_ / "sub" / "report.pdf.pondrel-part"));
  EXPECT_EQ(shared_->transfer_progress->current(),
            (clipboard::TransferProgress{"report.pdf", content.size(), content.size(), false}));
}

TEST_F(FileBrokerTest, AnEmptyFileIsMovedIntoPlace) {
  offer("empty", 0);
  auto peer = peer_answers("");
  ASSERT_TRUE(fetch_remote_file_to_path(entry_, out_ / "empty"));
  peer.get();
  EXPECT_TRUE(fs::exists(out_ / "empty"));
  EXPECT_EQ(fs::file_size(out_ / "empty"), 0u);
}

struct FailedFetch {
  const char* name;
  std::optional<std::string> peer_sends;  // none: the peer never answers
  const char* error;
};

TEST_F(FileBrokerTest, AFailedFetchLeavesNoPartialCancelsTheStreamAndTellsThePeer) {
  const FailedFetch cases[] = {
      {"one byte short", std::string("012345678"), "file stream ended at 9/10 bytes"},
      {"longer than offered", std::string("0123456789ab"), "file stream exceeded 10 bytes"},
      {"silent peer", std::nullopt, "clipboard stream idle timeout"},
  };
  for (const auto& c : cases) {
    offer("notes.txt", 10);
    std::optional<std::future<wire::ClipFilesRequest>> peer;
    if (c.peer_sends) peer = peer_answers(*c.peer_sends);
    const fs::path dest = out_ / "notes.txt";
    auto done = fetch_remote_file_to_path(entry_, dest, {200ms, 3s});
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().text, c.error) << c.name;
    const auto transfer = peer ? peer->get().transfer_id : expect_sent<wire::ClipFilesRequest>().transfer_id;
    auto cancel = expect_sent<wire::ClipFilesCancel>();
    EXPECT_EQ(cancel.batch_id, kBatch) << c.name;
    EXPECT_EQ(cancel.transfer_id, transfer) << c.name;
    EXPECT_FALSE(fs::exists(dest)) << c.name;
    EXPECT_FALSE(fs::exists(out_ / "notes.txt.pondrel-part")) << c.name;
    EXPECT_TRUE(entry_.stream->state.canceled || entry_.stream->state.failed) << c.name;
    EXPECT_EQ(shared_->transfer_progress->current(), (clipboard::TransferProgress{"notes.txt", 0, 10, false}));
  }
}

TEST_F(FileBrokerTest, TwoPastesAtOnceAskOnceAndADeletedCopyIsFetchedAgain) {
  pondrel::testing::LogCapture log;
  offer("a?b.txt", 3);
  auto peer = peer_answers("abc");
  auto first = std::async(std::launch::async, [&] { return materialize_for_paste(entry_); });
  auto second = std::async(std::launch::async, [&] { return materialize_for_paste(entry_); });
  auto a = first.get(), b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->filename(), "a_b.txt");
  EXPECT_EQ(read_file(*a), "abc");
  const auto first_transfer = peer.get().transfer_id;
  EXPECT_TRUE(nothing_sent());
  const auto materialized = [&](std::uint64_t transfer) {
    return fmt::format("[clip:file] macOS paste materialized batch={} transfer={} file={} path={}", kBatch, transfer,
                       kFile, a->string());
  };
  EXPECT_EQ(log.count(materialized(first_transfer)), 1u) << log.text();
  EXPECT_EQ(log.count("[clip:file] macOS paste using cached file batch=7 file=2 path=" + a->string()), 1u);

  fs::remove(*a);
  auto again = peer_answers("abc");
  auto c = materialize_for_paste(entry_);
  ASSERT_TRUE(c);
  const auto second_transfer = again.get().transfer_id;
  EXPECT_NE(second_transfer, first_transfer);
  EXPECT_EQ(read_file(*c), "abc");
  EXPECT_EQ(log.count(materialized(second_transfer)), 1u) << log.text();
}

// A fetch that falls a whole queue behind its peer: the engine pauses each
// transfer where the queue filled and asks the peer to stop it, and the
// fetch asks for the rest from where its file got to, until it is whole.
TEST_F(FileBrokerTest, AFetchThatFallsBehindAsksForTheRestUntilTheFileIsWhole) {
  std::string content(200 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  offer("clip.mov", content.size());
  // A queue of four chunks, and a reader that only takes once its buffer
  // (larger than the queue) is full or nothing more comes: every transfer
  // of more than four chunks fills the queue before it is read.
  StreamLimits limits;
  limits.queue_limit = 64 * 1024;
  limits.read_gather = 30s;
  entry_.stream = state_.file_streams[kFile] = make_stream(content.size(), limits);

  // The peer answers each request, a whole file or a range, through the engine.
  std::atomic<bool> fetched{false};
  auto peer = std::async(std::launch::async, [&] {
    std::vector<wire::Message> seen;
    while (!fetched) {
      auto m = next_sent(std::chrono::milliseconds(20));
      if (!m) continue;
      seen.push_back(*m);
      std::uint64_t transfer = 0, offset = 0, length = content.size();
      if (auto* whole = std::get_if<wire::ClipFilesRequest>(&*m)) transfer = whole->transfer_id;
      else if (auto* range = std::get_if<wire::ClipFilesRequestRange>(&*m))
        std::tie(transfer, offset, length) = std::tuple(range->transfer_id, range->offset, range->length);
      else
        continue;
      handle(wire::ClipFileStart{transfer, kFile, 0, entry_.name, length, 0});
      std::uint32_t seq = 0;
      for (std::uint64_t at = 0; at < length; at += 16 * 1024) {
        const auto piece = content.substr(offset + at, std::min<std::uint64_t>(16 * 1024, length - at));
        handle(wire::ClipFileChunk{transfer, kFile, 0, seq++, {piece.begin(), piece.end()}});
        // The rest goes once the fetch waits for a fuller buffer, which no
        // chunk wakes it from before the queue is full.
        if (seq == 1 && length > piece.size()) {
          EXPECT_TRUE(pondrel::testing::wait_until([&] {
            std::lock_guard lock(entry_.stream->mutex);
            return entry_.stream->state.wake_at != 0;
          }));
        }
      }
      handle(wire::ClipFileEnd{transfer, kFile, 0});
    }
    return seen;
  });
  const fs::path dest = out_ / "clip.mov";
  auto fetch = std::async(std::launch::async, [&] { return fetch_remote_file_to_path(entry_, dest); });
  const bool in_time = fetch.wait_for(10s) == std::future_status::ready;
  if (!in_time) cancel_file_stream(*entry_.stream);  // lets the fetch end, so the test can
  const auto done = fetch.get();
  fetched = true;
  const auto seen = peer.get();
  ASSERT_TRUE(in_time) << "the fetch stalled";
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_TRUE(read_file(dest) == content);

  // Each transfer paused after four chunks; each new one goes on from there.
  std::vector<std::uint64_t> offsets;
  for (const auto& m : seen)
    if (auto* range = std::get_if<wire::ClipFilesRequestRange>(&m)) {
      EXPECT_EQ(range->length, content.size() - range->offset);
      offsets.push_back(range->offset);
    }
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{64 * 1024, 128 * 1024, 192 * 1024}));
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                          [](const auto& m) { return std::holds_alternative<wire::ClipFilesRequest>(m); }),
            1);
  EXPECT_EQ(shared_->transfer_progress->current(),
            (clipboard::TransferProgress{"clip.mov", content.size(), content.size(), false}));
}

TEST(UniqueDestinationPath, TakenNamesGetTheNextFreeNumber) {
  pondrel::testing::TempDir dir;
  const auto touch = [&](const std::string& name) { std::ofstream(dir / name) << "x"; };
  const auto fresh = [] { return std::uint64_t{424242}; };
  EXPECT_EQ(unique_destination_path(dir, "photo.jpg", fresh), dir / "photo.jpg");
  touch("photo.jpg");
  touch("photo 2.jpg");
  EXPECT_EQ(unique_destination_path(dir, "photo.jpg", fresh), dir / "photo 3.jpg");

  touch("notes");
  EXPECT_EQ(unique_destination_path(dir, "notes", fresh), dir / "notes 2");
  for (int n = 2; n <= 999; ++n) touch("notes " + std::to_string(n));
  EXPECT_EQ(unique_destination_path(dir, "notes", fresh), dir / "notes 424242");
}

}  // namespace
}  // namespace pondrel::clipboard_engine
