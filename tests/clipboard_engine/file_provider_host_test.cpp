// The whole road of a File Provider read on one desk, with every party but
// the peer real: the core's bridge code, `pondrel-sim fp` playing the
// system's host, and the PondrelFileProvider extension as its own process.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <iostream>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "clipboard/transfer_progress.hpp"
#include "clipboard_engine/file_provider_bridge.hpp"
#include "clipboard_engine/file_provider_offers.hpp"
#include "e2e/harness.hpp"
#include "engine_fixture.hpp"
#include "file_helpers.hpp"
#include "common/fnv.hpp"
#include "file_provider/exchange_files.hpp"

namespace pondrel::clipboard_engine {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint64_t kHostBatch = 52;
constexpr std::uint64_t kHostFile = 9;

class FileProviderHostTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    machine_.env["PONDREL_SIM_DIR"] = desk_.dir().string();
    folder_ = *file_provider::exchange_folder();
    const fs::path appex = fs::path(PONDREL_BINARY_DIR) / "apps" / "PlugIns" / "PondrelFileProvider.appex";
    desk_.write("file_provider.json",
                nlohmann::json{{"domains",
                                {{{"identifier", "pondrel.clipboard"},
                                  {"displayName", "Pondrel Clipboard"},
                                  {"testingModes", 1},
                                  {"extension", appex.string()}}}}}
                    .dump());
  }
  void TearDown() override {
    stop_ = true;
    if (bridge_.joinable()) bridge_.join();
  }

  // A batch of one file published as the core does it, its bridge not yet running.
  void publish(const std::string& name, std::uint64_t size) {
    auto e = offer_one_file(kHostBatch, kHostFile, name, size);
    ASSERT_TRUE(publish_file_provider_batch(kHostBatch, {e}, offers_, system_clock(), {[](FileProviderOffers&) {}}));
  }
  void start_bridge() {
    bridge_ = std::thread([this] {
      while (!stop_) {
        serve_pending_requests(folder_, *offers_, {5s, 10s});
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  std::future<void> peer_sends(std::string content) {
    return std::async(std::launch::async, [this, content = std::move(content)] {
      const auto t = expect_sent<wire::ClipFilesRequest>().transfer_id;
      handle(wire::ClipFileStart{t, kHostFile, 0, "x", content.size(), 0});
      std::uint32_t seq = 0;
      for (std::size_t at = 0; at < content.size(); at += 64 * 1024) {
        auto piece = content.substr(at, 64 * 1024);
        handle(wire::ClipFileChunk{t, kHostFile, 0, seq++, {piece.begin(), piece.end()}});
      }
      handle(wire::ClipFileEnd{t, kHostFile, 0});
    });
  }

  // The peer of a large file, as a core answers: the whole file or, once
  // the engine let go of a transfer whose reader fell behind, the rest of
  // it by range; a transfer the engine cancels is sent no further. The
  // bytes are made piece by piece from their offsets, never held whole.
  // Serves until stop_ is set; gives how many ranges it was asked for.
  std::future<int> peer_serves(std::uint64_t size) {
    return std::async(std::launch::async, [this, size] {
      struct Sending {
        std::uint64_t transfer, at, end;
        std::uint32_t seq = 0;
      };
      std::optional<Sending> sending;
      int ranges = 0;
      std::vector<std::uint8_t> piece;
      while (!stop_) {
        // Between two pieces, only what is already there is looked at.
        if (auto m = next_sent(sending ? std::chrono::milliseconds(0) : std::chrono::milliseconds(20))) {
          std::optional<Sending> asked;
          if (auto* whole = std::get_if<wire::ClipFilesRequest>(&*m)) asked = Sending{whole->transfer_id, 0, size};
          if (auto* range = std::get_if<wire::ClipFilesRequestRange>(&*m)) {
            asked = Sending{range->transfer_id, range->offset, range->offset + range->length};
            ++ranges;
          }
          if (auto* cancel = std::get_if<wire::ClipFilesCancel>(&*m); cancel && sending &&
                                                                     cancel->transfer_id == sending->transfer)
            sending.reset();
          if (asked) {
            sending = asked;
            handle(wire::ClipFileStart{asked->transfer, kHostFile, 0, "x", asked->end - asked->at, 0});
          }
          continue;
        }
        if (!sending) continue;
        piece.resize(std::min<std::uint64_t>(256 * 1024, sending->end - sending->at));
        for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = host_file_byte(sending->at + i);
        handle(wire::ClipFileChunk{sending->transfer, kHostFile, 0, sending->seq++, piece});
        sending->at += piece.size();
        if (sending->at == sending->end) {
          handle(wire::ClipFileEnd{sending->transfer, kHostFile, 0});
          sending.reset();
        }
      }
      return ranges;
    });
  }
  static std::uint8_t host_file_byte(std::uint64_t at) { return static_cast<std::uint8_t>(at * 131 >> 3); }

  e2e::Machine machine_;
  file_provider::ExchangeFolder folder_;
  std::shared_ptr<FileProviderOffers> offers_ = shared_->file_provider_offers;
  std::atomic<bool> stop_{false};
  std::thread bridge_;
};

TEST_F(FileProviderHostTest, AnOfferIsListedAndReadWholeOnceEvenWhenTheCoreStartsLate) {
  std::string content(300'000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  publish("a.bin", content.size());

  auto ls = machine_.sim({"fp", "ls"});
  ASSERT_EQ(ls.status.code, 0) << ls.stderr_text;
  EXPECT_EQ(ls.stdout_text,
            (desk_.dir() / "FileProvider" / "Pondrel Clipboard" / "a.bin").string() + "\t300000\tpublic.data\tcloud\n");

  // The extension asks before the core serves anything.
  const fs::path out = desk_.dir() / "out.bin";
  auto read = machine_.start(e2e::sim_program(), {"fp", "read", "Pondrel Clipboard/a.bin", "--out", out.string()});
  ASSERT_TRUE(e2e::wait_until([&] {
    std::error_code ec;
    return !fs::is_empty(folder_.requests(), ec) && !ec;
  }));
  std::this_thread::sleep_for(200ms);
  auto peer = peer_sends(content);
  start_bridge();
  auto exit = read.wait_exit();
  ASSERT_TRUE(exit && exit->code == 0) << read.stderr_text();
  peer.get();
  EXPECT_EQ(testing::read_file(out), content);
  EXPECT_NE(read.stderr_text().find("fp: a.bin fetched"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(folder_.requests()));
  EXPECT_TRUE(fs::is_empty(folder_.responses()));

  auto again = machine_.sim({"fp", "read", "Pondrel Clipboard/a.bin"});
  ASSERT_EQ(again.status.code, 0) << again.stderr_text;
  EXPECT_EQ(again.stdout_text, content);
  EXPECT_NE(again.stderr_text.find("fp: a.bin is materialized"), std::string::npos);
  EXPECT_TRUE(nothing_sent());
  EXPECT_NE(machine_.sim({"fp", "ls"}).stdout_text.find("\tmaterialized\n"), std::string::npos);
}

std::uint64_t file_checksum(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::uint8_t> buf(1 << 20);
  std::uint64_t sum = kFnv64Offset;
  while (in) {
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    sum = fnv1a_64_update(sum, std::span(buf).first(static_cast<std::size_t>(in.gcount())));
  }
  return sum;
}

// However fast the host reads, the file comes whole: a reader that falls
// behind has the rest asked for by range.
TEST_F(FileProviderHostTest, ALargeFileStreamsWithProgressOnBothSides) {
  constexpr std::uint64_t kSize = 256ull << 20;
  publish("big.mov", kSize);
  const fs::path out = desk_.dir() / "big.mov";
  auto peer = peer_serves(kSize);
  start_bridge();
  auto read = machine_.run(e2e::sim_program(), {"fp", "read", "Pondrel Clipboard/big.mov", "--out", out.string()},
                           {}, 120s);
  stop_ = true;
  std::cout << "ranges asked for: " << peer.get() << "\n";
  ASSERT_EQ(read.status.code, 0) << read.stderr_text;
  // What B's status shows: the whole file, done.
  EXPECT_EQ(shared_->transfer_progress->current(), (clipboard::TransferProgress{"big.mov", kSize, kSize, false}));
  std::vector<std::uint8_t> piece(1 << 20);
  std::uint64_t sent = kFnv64Offset;
  for (std::uint64_t at = 0; at < kSize; at += piece.size()) {
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = host_file_byte(at + i);
    sent = fnv1a_64_update(sent, piece);
  }
  EXPECT_EQ(file_checksum(out), sent);
  // The host saw the count grow while the bytes came, not only at the end.
  std::size_t partial = 0;
  for (const auto& line : e2e::lines_of(read.stderr_text))
    if (line.starts_with("fp: progress ") && !line.ends_with(" 268435456/268435456")) ++partial;
  EXPECT_GE(partial, 2u) << read.stderr_text;
}

TEST_F(FileProviderHostTest, AnOfferTheCoreNoLongerHoldsFailsWithItsCodeAndLeavesNoFile) {
  publish("gone.txt", 10);
  offers_->replace_batch(kHostBatch + 1, {});  // as after a core restart or a newer batch
  start_bridge();
  auto read = machine_.sim({"fp", "read", "Pondrel Clipboard/gone.txt"});
  EXPECT_EQ(read.status.code, 1);
  EXPECT_NE(read.stderr_text.find("domain=PondrelFileProvider code=1 description=no file provider offer for "
                                  "batch=52 file=9"),
            std::string::npos)
      << read.stderr_text;
  EXPECT_TRUE(fs::is_empty(folder_.materialized()));
  EXPECT_TRUE(nothing_sent());
}

}  // namespace
}  // namespace pondrel::clipboard_engine
