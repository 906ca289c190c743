// Clipboard text between machines through their workers, engines, outbound
// routers and reply routes, with the peer link stood in for.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <set>

#include "clipboard/content_hash.hpp"
#include "clipboard_engine/text_transfer.hpp"
#include "common/log.hpp"
#include "mac/clipboard/pasteboard_access.hpp"
#include "support/sim_desk.hpp"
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

}  // namespace
}  // namespace pondrel::clipboard_traffic
