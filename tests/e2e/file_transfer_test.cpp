// Files copied on a real core's simulated desk, fetched over the wire by a
// peer built from the core's own network stack: the whole batch, one file
// and a byte range checked byte for byte, a cancel that stops the sender,
// and the receiving engine's file broker writing a large file to disk with
// its progress shown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "clipboard/ids.hpp"
#include "clipboard/transfer_progress.hpp"
#include "clipboard_engine/file_send.hpp"
#include "common/fnv.hpp"
#include "common/random.hpp"
#include "e2e/cores.hpp"
#include "e2e/test_peer.hpp"
#include "support/proc_memory.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kShareName = "Files Share";
constexpr const char* kSharePassword = "secret";
constexpr std::uint64_t kBigSize = 64ull * 1024 * 1024;
constexpr int kFileCount = 200;

// The byte at `at` of file number `n`: differs between files and between
// the chunks of one file, so a chunk sent twice, out of order or from the
// wrong file shows.
std::uint8_t pattern_byte(int n, std::uint64_t at) {
  return static_cast<std::uint8_t>(at * 131 + static_cast<std::uint64_t>(n) * 7 + (at >> 14));
}

void write_pattern_file(const fs::path& path, int n, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> buf(1 << 20);
  for (std::uint64_t at = 0; at < size;) {
    const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size - at));
    for (std::size_t i = 0; i < len; ++i) buf[i] = static_cast<char>(pattern_byte(n, at + i));
    out.write(buf.data(), static_cast<std::streamsize>(len));
    at += len;
  }
}

struct SourceFile {
  int n = 0;
  std::string relative;  // below the copied folder
  std::uint64_t size = 0;
};

// A folder of 200 files in four subfolders: "big.bin" of 64 MiB, ten empty
// files, and small ones around the 16 KiB chunk size.
std::vector<SourceFile> make_batch_folder(const fs::path& folder) {
  static constexpr std::uint64_t kSmallSizes[] = {1, 100, 16383, 16384, 16385, 40000, 3001};
  std::vector<SourceFile> files;
  fs::create_directories(folder);
  write_pattern_file(folder / "big.bin", 0, kBigSize);
  files.push_back({0, "big.bin", kBigSize});
  for (int n = 1; n < kFileCount; ++n) {
    const std::string sub = "d" + std::to_string(n % 4);
    fs::create_directories(folder / sub);
    const std::uint64_t size = n % 20 == 0 ? 0 : kSmallSizes[n % std::size(kSmallSizes)] + (n % 3);
    const std::string rel = sub + "/f" + std::to_string(n) + ".bin";
    write_pattern_file(folder / rel, n, size);
    files.push_back({n, rel, size});
  }
  return files;
}

// Core A with the folder copied on its desk, and a peer in wire or engine
// mode linked to it that has seen (wire) or registered (engine) the offer.
struct CopiedFolder {
  Core a{"files-a", kShareName, kSharePassword};
  testing::TempDir scratch{"pondrel-filepeer"};
  std::optional<TestPeer> peer;
  std::vector<SourceFile> files;
  fs::path folder;

  explicit CopiedFolder(TestPeer::Mode mode) {
    a.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
    a.start();
    folder = a.m.root / "batch";
    files = make_batch_folder(folder);
    peer.emplace("files-peer", kShareName, kSharePassword, mode, scratch.path() / "cache");
    if (!peer->dial(a.addr())) ADD_FAILURE() << "no link to core A\n" << a.log();
    EXPECT_TRUE(wait_until([&] { return a.connected() == 1; })) << a.log();
  }
  ~CopiedFolder() { a.stop(); }

  void copy() {
    const auto run = a.m.sim({"copy-files", folder.string()});
    ASSERT_EQ(run.status.code, 0) << run.stderr_text;
  }
  // Engine mode: the offered file of that name once the engine registered it.
  std::shared_ptr<clipboard_engine::RemoteFileEntry> registered(const std::string& name) {
    std::shared_ptr<clipboard_engine::RemoteFileEntry> entry;
    wait_until(
        [&] {
          auto all = peer->remote_files();
          if (auto f = all.find(name); f != all.end()) entry = f->second;
          return entry != nullptr;
        },
        10s);
    return entry;
  }
  const SourceFile& source(const std::string& relative) const {
    return *std::find_if(files.begin(), files.end(), [&](const SourceFile& f) { return f.relative == relative; });
  }
};

// The offered entries, checked against the folder: every file once with its
// size, every folder, paths below the copied folder's name.
std::map<std::string, wire::ClipFileEntry> check_offer(const wire::ClipFilesOffer& offer,
                                                       const std::vector<SourceFile>& files) {
  std::map<std::string, wire::ClipFileEntry> by_path;
  std::size_t dirs = 0;
  for (const auto& e : offer.files) {
    if (e.kind == wire::ClipFileKind::Directory) {
      ++dirs;
      continue;
    }
    EXPECT_TRUE(e.relative_path.starts_with("batch/")) << e.relative_path;
    by_path.emplace(e.relative_path.substr(std::string("batch/").size()), e);
  }
  EXPECT_EQ(dirs, 5u);  // the folder and its four subfolders
  EXPECT_EQ(by_path.size(), files.size());
  for (const auto& f : files) {
    auto e = by_path.find(f.relative);
    if (e == by_path.end()) {
      ADD_FAILURE() << "not offered: " << f.relative;
      continue;
    }
    EXPECT_EQ(e->second.size, f.size) << f.relative;
    EXPECT_EQ(e->second.name, fs::path(f.relative).filename().string());
  }
  return by_path;
}

// One file's start, chunks and end as they arrive, each chunk compared with
// the bytes of the file on disk where the piece starts.
struct FileCheck {
  const SourceFile* source = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t got = 0;
  std::uint64_t length = 0;
  std::uint32_t next_seq = 0;
  std::uint64_t checksum = kFnv64Offset;
  std::uint64_t announced_checksum = 0;
  bool ended = false;
  bool bytes_match = true;

  void chunk(const wire::ClipFileChunk& c) {
    EXPECT_EQ(c.seq, next_seq) << source->relative;
    next_seq = c.seq + 1;
    for (std::size_t i = 0; i < c.data.size() && bytes_match; ++i)
      bytes_match = c.data[i] == pattern_byte(source->n, offset + got + i);
    checksum = fnv1a_64_update(checksum, c.data);
    got += c.data.size();
  }
};

// Reads one transfer's file messages until `ends` files ended (and, for a
// whole batch, its ClipFilesEnd); every file is checked as it streams.
std::map<std::uint64_t, FileCheck> receive_transfer(TestPeer& peer, std::uint64_t transfer,
                                                    const std::map<std::uint64_t, const SourceFile*>& by_id,
                                                    std::size_t ends, bool batch_end, std::uint64_t offset = 0) {
  std::map<std::uint64_t, FileCheck> seen;
  std::size_t ended = 0;
  bool got_batch_end = false;
  while (ended < ends || (batch_end && !got_batch_end)) {
    auto m = peer.next(10s);
    if (!m) {
      ADD_FAILURE() << "transfer stalled after " << ended << " files";
      break;
    }
    if (auto* s = std::get_if<wire::ClipFileStart>(&*m)) {
      if (s->transfer_id != transfer) continue;
      auto src = by_id.find(s->id);
      if (src == by_id.end()) {
        ADD_FAILURE() << "start of a file never offered: " << s->id;
        continue;
      }
      EXPECT_FALSE(seen.contains(s->id)) << "sent twice: " << src->second->relative;
      auto& f = seen[s->id];
      f.source = src->second;
      f.offset = offset;
      f.length = s->size;
      f.announced_checksum = s->checksum;
      EXPECT_EQ(s->name, fs::path(src->second->relative).filename().string());
    } else if (auto* c = std::get_if<wire::ClipFileChunk>(&*m)) {
      if (c->transfer_id != transfer) continue;
      auto f = seen.find(c->id);
      if (f == seen.end() || f->second.ended) {
        ADD_FAILURE() << "chunk outside its file's start and end: " << c->id;
        continue;
      }
      f->second.chunk(*c);
    } else if (auto* e = std::get_if<wire::ClipFileEnd>(&*m)) {
      if (e->transfer_id != transfer) continue;
      auto f = seen.find(e->id);
      if (f == seen.end()) {
        ADD_FAILURE() << "end without a start: " << e->id;
        continue;
      }
      f->second.ended = true;
      ++ended;
    } else if (auto* be = std::get_if<wire::ClipFilesEnd>(&*m)) {
      if (be->transfer_id != transfer) continue;
      EXPECT_EQ(ended, ends) << "batch end before every file";
      got_batch_end = true;
    }
  }
  return seen;
}

std::map<std::uint64_t, const SourceFile*> ids_of(const std::map<std::string, wire::ClipFileEntry>& offered,
                                                  const CopiedFolder& c) {
  std::map<std::uint64_t, const SourceFile*> by_id;
  for (const auto& [rel, e] : offered) by_id[e.id] = &c.source(rel);
  return by_id;
}

TEST(FileTransfer, APeerFetchesTheWholeBatchOneFileAndARangeByteForByte) {
  clipboard::IdMaker ids(os_random());
  CopiedFolder c(TestPeer::Mode::Wire);
  ASSERT_NO_FATAL_FAILURE(c.copy());
  auto offer = c.peer->next_of<wire::ClipFilesOffer>(10s);
  ASSERT_TRUE(offer) << c.a.log();
  const auto offered = check_offer(*offer, c.files);
  const auto by_id = ids_of(offered, c);
  ASSERT_EQ(by_id.size(), c.files.size());

  // The whole batch: every file once, whole, with the checksum its start
  // announced, then the batch's end.
  const std::uint64_t whole = ids.next();
  c.peer->send(wire::ClipFilesRequest{offer->batch_id, whole, std::nullopt, 0});
  const auto batch = receive_transfer(*c.peer, whole, by_id, c.files.size(), true);
  EXPECT_EQ(batch.size(), c.files.size());
  for (const auto& [id, f] : batch) {
    EXPECT_TRUE(f.ended) << f.source->relative;
    EXPECT_EQ(f.got, f.source->size) << f.source->relative;
    EXPECT_EQ(f.length, f.source->size) << f.source->relative;
    EXPECT_TRUE(f.bytes_match) << f.source->relative;
    EXPECT_EQ(f.announced_checksum, f.checksum) << f.source->relative;
  }

  // One file, and a range of the large one that starts and ends inside
  // chunks: streamed without a checksum, and no batch end.
  const auto& one = offered.at("d1/f13.bin");
  const std::uint64_t single = ids.next();
  c.peer->send(wire::ClipFilesRequest{offer->batch_id, single, one.id, 0});
  auto got_one = receive_transfer(*c.peer, single, by_id, 1, false);
  ASSERT_EQ(got_one.size(), 1u);
  const auto& f = got_one.begin()->second;
  EXPECT_EQ(f.source->relative, "d1/f13.bin");
  EXPECT_EQ(f.got, one.size);
  EXPECT_TRUE(f.bytes_match);
  EXPECT_EQ(f.announced_checksum, 0u);

  const std::uint64_t range_offset = 20 * 1024 * 1024 + 5000, range_length = 300000;
  const std::uint64_t ranged = ids.next();
  c.peer->send(wire::ClipFilesRequestRange{offer->batch_id, ranged, offered.at("big.bin").id, 0, range_offset,
                                           range_length});
  auto got_range = receive_transfer(*c.peer, ranged, by_id, 1, false, range_offset);
  ASSERT_EQ(got_range.size(), 1u);
  const auto& r = got_range.begin()->second;
  EXPECT_EQ(r.length, range_length);
  EXPECT_EQ(r.got, range_length);
  EXPECT_TRUE(r.bytes_match);
  // Nothing else of either transfer follows.
  EXPECT_FALSE(c.peer->next_of<wire::ClipFilesEnd>(300ms));

  // The peer, having every file whole, reports its paste as a move: what
  // was copied, not cut, stays where it is.
  c.peer->send(wire::ClipFilesMoved{offer->batch_id});
  EXPECT_TRUE(wait_until([&] {
    return c.a.count("[clip:move] ignoring move completion for copy batch=" + std::to_string(offer->batch_id)) == 1;
  })) << c.a.log();
  for (const auto& src : c.files) EXPECT_TRUE(fs::exists(c.folder / src.relative)) << src.relative;
}

TEST(FileTransfer, ACancelMidFileStopsTheSenderWithinASecond) {
  clipboard::IdMaker ids(os_random());
  CopiedFolder c(TestPeer::Mode::Wire);
  ASSERT_NO_FATAL_FAILURE(c.copy());
  auto offer = c.peer->next_of<wire::ClipFilesOffer>(10s);
  ASSERT_TRUE(offer) << c.a.log();
  const auto offered = check_offer(*offer, c.files);
  const std::uint64_t big = offered.at("big.bin").id;

  const std::uint64_t transfer = ids.next();
  c.peer->send(wire::ClipFilesRequest{offer->batch_id, transfer, big, 0});
  ASSERT_TRUE(c.peer->next_of<wire::ClipFileStart>(5s));
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(c.peer->next_of<wire::ClipFileChunk>(5s));

  // The peer stops reading for a moment, so the sender is held back by a
  // full link when the cancel comes, as with a reader that gave up.
  std::this_thread::sleep_for(300ms);
  const auto canceled_at = std::chrono::steady_clock::now();
  c.peer->send(wire::ClipFilesCancel{offer->batch_id, transfer});
  // What was in flight drains; the sender must have given up within the second.
  std::uint64_t after = 0;
  bool ended = false;
  std::atomic<bool> draining{true};
  auto drain = std::async(std::launch::async, [&] {
    while (draining.load()) {
      auto m = c.peer->next(100ms);
      if (!m) continue;
      if (std::holds_alternative<wire::ClipFileChunk>(*m)) ++after;
      if (std::holds_alternative<wire::ClipFileEnd>(*m)) ended = true;
    }
  });
  const std::string canceled = "[clip:lifecycle] send_file_canceled transfer=" + std::to_string(transfer);
  const bool stopped = wait_until([&] { return c.a.count(canceled) == 1; }, 1s);
  const auto took = std::chrono::steady_clock::now() - canceled_at;
  std::this_thread::sleep_for(300ms);
  draining = false;
  drain.get();
  std::printf("canceled sender stopped after %lld ms; %llu chunks in flight were still delivered\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
              static_cast<unsigned long long>(after));
  EXPECT_TRUE(stopped) << "sender still running "
                       << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the cancel\n"
                       << c.a.log();
  EXPECT_FALSE(ended) << "the canceled file was sent to its end";
  EXPECT_LT(after * clipboard_engine::kFileChunkSize, kBigSize) << after << " chunks after the cancel";
}

TEST(FileTransfer, TheReceiversBrokerWritesTheLargeFileToDiskWithProgress) {
  CopiedFolder c(TestPeer::Mode::Engine);
  ASSERT_NO_FATAL_FAILURE(c.copy());
  auto entry = c.registered("big.bin");
  ASSERT_TRUE(entry) << c.a.log();
  ASSERT_EQ(entry->size, kBigSize);

  // What the status file shows while the broker writes: a rising count of
  // the file's bytes, then the whole file, no longer in progress.
  std::atomic<bool> fetching{true};
  std::vector<clipboard::TransferProgress> shown;
  auto watch = std::async(std::launch::async, [&] {
    while (fetching.load()) {
      if (auto p = entry->progress->current(); p && (shown.empty() || shown.back() != *p))
        shown.push_back(*p);
      std::this_thread::sleep_for(2ms);
    }
  });
  const auto dest = c.scratch.path() / "pasted" / "big.bin";
  auto fetched = clipboard_engine::fetch_remote_file_to_path(*entry, dest);
  fetching = false;
  watch.get();
  if (auto last = entry->progress->current(); last && (shown.empty() || shown.back() != *last))
    shown.push_back(*last);
  ASSERT_TRUE(fetched) << fetched.error().text << "\n" << c.a.log();

  ASSERT_EQ(fs::file_size(dest), kBigSize);
  std::ifstream in(dest, std::ios::binary);
  std::vector<char> buf(1 << 20);
  bool same = true;
  for (std::uint64_t at = 0; at < kBigSize && same; at += buf.size()) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    for (std::size_t i = 0; i < buf.size() && same; ++i)
      same = static_cast<std::uint8_t>(buf[i]) == pattern_byte(0, at + i);
  }
  EXPECT_TRUE(same);
  EXPECT_FALSE(fs::exists(dest.string() + ".pondrel-part"));

  ASSERT_FALSE(shown.empty());
  const auto midway = std::count_if(shown.begin(), shown.end(), [](const clipboard::TransferProgress& p) {
    return p.in_progress && p.label == "big.bin" && p.total == kBigSize && p.done > 0 && p.done < kBigSize;
  });
  EXPECT_GT(midway, 2);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), [](const auto& x, const auto& y) { return x.done < y.done; }));
  EXPECT_EQ(shown.back(), (clipboard::TransferProgress{"big.bin", kBigSize, kBigSize, false}));
}

TEST(FileTransfer, AStalledReaderHoldsBothCoresToTheStreamsBound) {
  clipboard::IdMaker ids(os_random());
  CopiedFolder c(TestPeer::Mode::Engine);
  ASSERT_NO_FATAL_FAILURE(c.copy());
  auto entry = c.registered("big.bin");
  ASSERT_TRUE(entry) << c.a.log();
  const pid_t self = ::getpid(), a = c.a.p.pid();
  const long self_idle = testing::proc_status_kb(self, "VmRSS"), a_idle = testing::proc_status_kb(a, "VmRSS");
  testing::reset_peak_rss(self);
  testing::reset_peak_rss(a);

  // A reader as the broker attaches one, which then takes nothing for a
  // while: the engine queues up to the bound, lets go of the rest and asks
  // A to stop sending it.
  auto& stream = *entry->stream;
  clipboard_engine::reset_file_stream(stream);
  clipboard_engine::StreamReader reader(entry->stream);
  const std::uint64_t transfer = ids.next();
  ASSERT_TRUE(entry->outbound.send_blocking(wire::ClipFilesRequest{entry->batch_id, transfer, entry->file_id, 0}).ok());
  std::uint64_t most_queued = 0;
  const auto sample = [&] {
    std::lock_guard lock(stream.mutex);
    most_queued = std::max(most_queued, stream.state.queued_bytes);
    return stream.state.received;
  };
  ASSERT_TRUE(wait_until([&] { return sample() >= clipboard_engine::kStreamQueueLimit; }, 10s));
  for (int i = 0; i < 50; ++i) {
    sample();
    std::this_thread::sleep_for(10ms);
  }
  const std::uint64_t held_back = sample();
  EXPECT_LT(held_back, kBigSize / 2) << "the sender was not held back";

  // Then it reads everything, asking for the rest from where it got to
  // each time its transfer was paused, as the broker does: the whole file
  // arrives.
  std::vector<std::uint8_t> buf(64 * 1024);
  std::uint64_t got = 0;
  bool same = true;
  for (;;) {
    auto n = reader.read(buf, 10s);
    if (!n && clipboard_engine::stream_paused(stream)) {
      clipboard_engine::reset_file_stream(stream);
      ASSERT_TRUE(entry->outbound
                      .send_blocking(wire::ClipFilesRequestRange{entry->batch_id, ids.next(),
                                                                 entry->file_id, 0, got, kBigSize - got})
                      .ok());
      continue;
    }
    ASSERT_TRUE(n) << n.error().text;
    if (*n == 0) break;
    for (std::size_t i = 0; i < *n && same; ++i) same = buf[i] == pattern_byte(0, got + i);
    got += *n;
    if (got % (4 << 20) < *n) sample();
  }
  EXPECT_EQ(got, kBigSize);
  EXPECT_TRUE(same);
  EXPECT_LE(most_queued, clipboard_engine::kStreamQueueLimit + clipboard_engine::kFileChunkSize);

  // Above idle, each side holds about the stream's bound and fixed buffers
  // (queues of messages between the link and the worker, socket buffers),
  // never the file.
  const long self_peak_kb = testing::proc_status_kb(self, "VmHWM") - self_idle;
  const long a_peak_kb = testing::proc_status_kb(a, "VmHWM") - a_idle;
  std::printf("stalled reader: receiver +%ld KiB, core A +%ld KiB above idle; most queued %llu bytes\n", self_peak_kb,
              a_peak_kb, static_cast<unsigned long long>(most_queued));
  EXPECT_LT(self_peak_kb, 48 * 1024);
  EXPECT_LT(a_peak_kb, 32 * 1024);
}

}  // namespace
}  // namespace pondrel::e2e

namespace pondrel::e2e {
namespace {

// Core B pastes a file that the peer offers, while the link between them
// spoils a chunk of the peer's first `spoiled` answers (a chunk arrives out
// of its sequence). B's reader asks again from where the good bytes end;
// after its third retry it gives up, and the paste leaves nothing behind.
struct SpoiledLink {
  Core b{"retry-b", kShareName, kSharePassword};
  testing::TempDir scratch{"pondrel-retrypeer"};
  std::optional<TestPeer> peer;
  static constexpr std::uint64_t kBatch = 77, kFile = 5, kSize = 200'000;
  static constexpr std::size_t kChunk = 16 * 1024;

  SpoiledLink() {
    b.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
    b.start();
    b.send(core_ipc::SetSharing{true});
    EXPECT_TRUE(wait_until([&] {
      auto st = b.status();
      return st && st->sharing_enabled;
    })) << b.log();
    peer.emplace("retry-peer", kShareName, kSharePassword, TestPeer::Mode::Wire, scratch.path() / "cache");
    if (!peer->dial(b.addr())) ADD_FAILURE() << "no link to core B\n" << b.log();
    EXPECT_TRUE(wait_until([&] { return b.connected() == 1; })) << b.log();
    peer->send(wire::ClipFilesOffer{
        kBatch, {{kFile, wire::ClipFileKind::File, std::nullopt, "data.bin", "data.bin", kSize, 0}}, false});
    EXPECT_TRUE(wait_until([&] { return b.count("[clip:file] macOS WebDAV file promise installed batch=77") == 1; }))
        << b.log();
  }
  ~SpoiledLink() {
    peer.reset();
    b.stop();
  }

  // Answers B's requests until the paste ends; the first `spoiled` answers
  // carry a chunk out of sequence. Gives the paste's outcome.
  RunResult paste(const fs::path& dest, int spoiled, int& answers) {
    auto pasted = std::async(std::launch::async, [&] { return b.m.sim({"paste-files", dest.string()}); });
    while (pasted.wait_for(0s) != std::future_status::ready) {
      auto m = peer->next(200ms);
      if (!m) continue;
      std::uint64_t transfer = 0, target = 0, offset = 0, length = kSize;
      if (auto* r = std::get_if<wire::ClipFilesRequest>(&*m)) {
        transfer = r->transfer_id;
        target = r->target_id;
      } else if (auto* rr = std::get_if<wire::ClipFilesRequestRange>(&*m)) {
        transfer = rr->transfer_id;
        target = rr->target_id;
        offset = rr->offset;
        length = rr->length;
      } else {
        continue;
      }
      const bool spoil = answers++ < spoiled;
      peer->send(wire::ClipFileStart{transfer, kFile, target, "data.bin", length, 0});
      std::uint32_t seq = 0;
      for (std::uint64_t at = 0; at < length; at += kChunk) {
        std::vector<std::uint8_t> data;
        for (std::uint64_t i = at; i < std::min<std::uint64_t>(length, at + kChunk); ++i)
          data.push_back(pattern_byte(9, offset + i));
        // The second chunk comes with the sequence number of the third.
        const std::uint32_t sent_seq = spoil && seq == 1 ? 2 : seq;
        peer->send(wire::ClipFileChunk{transfer, kFile, target, sent_seq, std::move(data)});
        ++seq;
      }
      peer->send(wire::ClipFileEnd{transfer, kFile, target});
    }
    return pasted.get();
  }
};

TEST(FileTransfer, ASpoiledChunkIsAskedForAgainAndTheFourthFailureGivesUp) {
  SpoiledLink link;
  const fs::path expected = link.scratch.path() / "expected.bin";
  {
    std::ofstream out(expected, std::ios::binary);
    for (std::uint64_t i = 0; i < SpoiledLink::kSize; ++i) out.put(static_cast<char>(pattern_byte(9, i)));
  }
  const fs::path once = link.b.m.root / "once";
  fs::create_directories(once);
  int answers = 0;
  auto pasted = link.paste(once, 1, answers);
  EXPECT_EQ(pasted.status.code, 0) << pasted.stderr_text << link.b.log();
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(read_text(once / "data.bin"), read_text(expected));
  EXPECT_EQ(link.b.count("[clip:file:webdav] source_retry batch=77"), 1u) << link.b.log();

  const fs::path never = link.b.m.root / "never";
  fs::create_directories(never);
  answers = 0;
  auto failed = link.paste(never, 4, answers);
  EXPECT_NE(failed.status.code, 0);
  EXPECT_EQ(answers, 4);
  EXPECT_EQ(link.b.count("[clip:file:webdav] source_retry_exhausted batch=77"), 1u) << link.b.log();
  EXPECT_TRUE(fs::is_empty(never)) << "a failed paste leaves no partial file";
}

}  // namespace
}  // namespace pondrel::e2e
