// Clipboard text between machines through their workers, engines, outbound
// routers and reply routes, with the peer link stood in for.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <sys/stat.h>

#include <fstream>
#include <set>

#include "clipboard/content_hash.hpp"
#include "clipboard_engine/text_transfer.hpp"
#include "common/log.hpp"
#include "mac/clipboard/pasteboard_access.hpp"
#include "support/sim_desk.hpp"
#include "support/temp_dir.hpp"
#include "support/clipboard_pair.hpp"
#include "support/wait.hpp"

namespace pondrel::clipboard_traffic {
namespace {

using test::ClipboardMachines;
using pondrel::testing::wait_until;
constexpr std::chrono::seconds kLimit{20};

std::uint64_t remote_hash(ClipboardMachines::Machine& m) {
  std::lock_guard lock(m.side.shared->echo.mutex);
  return m.side.shared->echo.last_remote_hash;
}

std::optional<std::string> pasteboard_text() {
  auto backend = mac::clipboard::open_pasteboard_backend();
  if (!backend) return std::nullopt;
  return mac::clipboard::read_pasteboard_text(*backend);
}

void publish(ClipboardMachines::Machine& m, const std::string& text) {
  auto sender = clipboard_engine::clone_outbound(*m.side.shared);
  ASSERT_TRUE(sender);
  clipboard_engine::publish_local_text(*sender, *m.side.shared, text);
}

class MachinesTest : public ::testing::Test {
 protected:
  pondrel::testing::SimDesk desk_;
};

TEST_F(MachinesTest, ASmallTextReachesEveryOtherMachine) {
  ClipboardMachines machines(3);
  publish(machines[0], "hello from 0");
  const auto hash = clipboard::content_hash_text("hello from 0");
  EXPECT_TRUE(wait_until([&] { return remote_hash(machines[1]) == hash && remote_hash(machines[2]) == hash; }, kLimit));
  EXPECT_EQ(remote_hash(machines[0]), 0u);
}

TEST_F(MachinesTest, ALargeTextIsRequestedFromItsOffererAndArrivesWhole) {
  std::vector<wire::Message> wire;
  std::mutex wire_mutex;
  ClipboardMachines machines(2, [&](wire::Message& m) {
    if (!std::holds_alternative<wire::ClipTextChunk>(m)) {
      std::lock_guard lock(wire_mutex);
      wire.push_back(m);
    }
  });
  std::string text;
  while (text.size() < 5 * 1024 * 1024) text += "Grüße, 世界! ";
  publish(machines[0], text);
  ASSERT_TRUE(wait_until([&] { return pasteboard_text() == text; }, kLimit));
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(wire_mutex);
    return !wire.empty() && std::holds_alternative<wire::ClipTextEnd>(wire.back());
  }, kLimit));
  std::lock_guard lock(wire_mutex);
  ASSERT_EQ(wire.size(), 4u);  // offer, request, start, end
  EXPECT_TRUE(std::holds_alternative<wire::ClipTextOffer>(wire[0]));
  EXPECT_TRUE(std::holds_alternative<wire::ClipTextRequest>(wire[1]));
  EXPECT_EQ(std::get<wire::ClipTextStart>(wire[2]).size, text.size());
  // The finished transfer leaves no route behind on either side.
  for (std::size_t i = 0; i < 2; ++i) {
    std::lock_guard routes_lock(machines[i].side.routes->mutex);
    EXPECT_TRUE(machines[i].side.routes->routes[RouteMap::TextTransfers].empty()) << i;
  }
}

TEST_F(MachinesTest, ALinkThatDamagesAChunkMakesTheReceiverRetryThenGiveUp) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10000);
  log::set_sink(sink);
  const auto logged = [&](std::string_view needle) {
    for (auto& line : sink->last_formatted())
      if (line.find(needle) != std::string::npos) return true;
    return false;
  };
  std::set<std::uint64_t> requests;
  {
    ClipboardMachines machines(2, [&](wire::Message& m) {
      if (auto* c = std::get_if<wire::ClipTextChunk>(&m); c && c->seq == 1) c->data[0] ^= 0x01;
      if (auto* r = std::get_if<wire::ClipTextRequest>(&m)) requests.insert(r->transfer_id);
    });
    publish(machines[0], std::string(clipboard_engine::kSmallTextLimit + 1, 'r'));
    EXPECT_TRUE(wait_until([&] { return logged("after 3 retries"); }, kLimit));
  }
  log::set_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  EXPECT_EQ(requests.size(), 4u);
  EXPECT_TRUE(logged("reason=checksum or size mismatch"));
}

// The offering machine learns from the link which peer asked for the files
// and which reports the move: only the one that got them can have the cut's
// sources deleted.
TEST_F(MachinesTest, ACutIsDeletedOnlyWhenThePeerThatGotTheFilesReportsTheMove) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10000);
  log::set_sink(sink);
  log::set_filter(log::Filter::parse("info"));
  const auto logged = [&](std::string_view needle) {
    for (auto& line : sink->last_formatted())
      if (line.find(needle) != std::string::npos) return true;
    return false;
  };
  pondrel::testing::TempDir dir("pondrel-cut");
  auto sources = std::make_shared<clipboard_engine::FileSources>();
  std::vector<std::filesystem::path> paths;
  for (std::uint64_t id : {1, 2}) {
    const auto path = dir.path() / ("f" + std::to_string(id) + ".txt");
    std::ofstream(path) << "content " << id;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    clipboard_engine::FileSource s;
    s.source_path = path;
    s.name = s.relative_path = path.filename().string();
    s.modified = clipboard_engine::FileTime{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    s.source_id = id;
    s.size = static_cast<std::uint64_t>(st.st_size);
    sources->emplace(id, s);
    paths.push_back(path);
  }
  const auto exist = [&] { return std::filesystem::exists(paths[0]) && std::filesystem::exists(paths[1]); };
  const auto gone = [&] { return !std::filesystem::exists(paths[0]) && !std::filesystem::exists(paths[1]); };
  constexpr std::uint64_t kBatch = 4242;
  {
    // The receivers' side of a file transfer is not under test: its
    // messages arrive as heartbeats, which every engine ignores.
    ClipboardMachines machines(3, [](wire::Message& m) {
      if (std::holds_alternative<wire::ClipFileStart>(m) || std::holds_alternative<wire::ClipFileChunk>(m) ||
          std::holds_alternative<wire::ClipFileEnd>(m) || std::holds_alternative<wire::ClipFilesEnd>(m))
        m = wire::Heartbeat{};
    });
    {
      auto& offers = *machines[0].side.shared->local_file_offers;
      std::lock_guard lock(offers.mutex);
      clipboard_engine::LocalFileOffer offer;
      offer.sources = sources;
      offer.cut = true;
      offers.map.emplace(kBatch, std::move(offer));
    }
    // As if machine 0's offer had reached the others.
    for (std::size_t i : {1, 2}) {
      std::lock_guard lock(machines[i].side.routes->mutex);
      record_reply_route(machines[i].side.routes->routes[RouteMap::FileOffers], kBatch, machines[0].addr,
                         machines[0].device_id, std::chrono::steady_clock::now());
    }
    const auto send_from = [&](std::size_t i, wire::Message m) {
      auto sender = clipboard_engine::clone_outbound(*machines[i].side.shared);
      ASSERT_TRUE(sender);
      ASSERT_TRUE(sender->send_blocking(std::move(m)).ok());
    };

    send_from(1, wire::ClipFilesRequest{kBatch, 77, std::nullopt, 0});
    ASSERT_TRUE(wait_until([&] { return logged("send_end_queued batch=4242 transfer=77"); }, kLimit));

    send_from(2, wire::ClipFilesMoved{kBatch});
    EXPECT_TRUE(wait_until(
        [&] { return logged("keeping sources of batch=4242: peer=device-2 was sent 0/2 files whole"); }, kLimit));
    EXPECT_TRUE(exist());

    send_from(1, wire::ClipFilesMoved{kBatch});
    EXPECT_TRUE(wait_until(gone, kLimit));
  }
  log::set_filter(log::Filter{});
  log::set_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
}

}  // namespace
}  // namespace pondrel::clipboard_traffic
