// Two machines ask one offering core for the same large text under the same
// transfer id, as two cores that choose their ids on their own may: a real
// core that reaches the offerer only through another core, and a
// wire-speaking peer linked to the offerer that asks under the id that core
// chose (read from its log), while the core's text is still on its way.
// Both get the text whole, in a star (A dialled B and C; B copies) and in a
// chain (A-B-C; A copies).
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "e2e/cores.hpp"
#include "e2e/test_peer.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

const std::string kIdsShare = "ids-share";
const std::string kIdsPassword = "ids-password";
// Long enough on the way that the second request comes while the first
// send still runs.
constexpr std::size_t kTextSize = 16u << 20;

enum class Topology { Star, Chain };

std::string topology_name(const ::testing::TestParamInfo<Topology>& info) {
  return info.param == Topology::Star ? "Star" : "Chain";
}

// The transfer id the core chose for the offer, once it asked for it.
std::optional<std::uint64_t> transfer_asked(const Core& core, std::uint64_t offer) {
  const std::string line = "[clip:text] offer_received offer=" + std::to_string(offer) + " transfer=";
  const auto log = core.log();
  const auto at = log.find(line);
  if (at == std::string::npos) return std::nullopt;
  return std::stoull(log.substr(at + line.size()));
}

// One text stream as the peer gets it.
struct TextStream {
  std::optional<wire::ClipTextStart> start;
  std::string bytes;
  bool ended = false;
};

TextStream read_text_stream(TestPeer& peer, std::uint64_t transfer, steady::duration limit) {
  TextStream s;
  const auto until = steady::now() + limit;
  while (!s.ended && steady::now() < until) {
    auto m = peer.next(until - steady::now());
    if (!m) break;
    if (auto* start = std::get_if<wire::ClipTextStart>(&*m); start && start->id == transfer) s.start = *start;
    if (auto* c = std::get_if<wire::ClipTextChunk>(&*m); c && c->id == transfer)
      s.bytes.append(c->data.begin(), c->data.end());
    if (auto* e = std::get_if<wire::ClipTextEnd>(&*m); e && e->id == transfer) s.ended = true;
  }
  return s;
}

class TwoRequesters : public ::testing::TestWithParam<Topology> {};

TEST_P(TwoRequesters, OneTransferIdStillBringsTheTextToBoth) {
  std::deque<Core> cores;
  for (const char* id : {"ids-a", "ids-b", "ids-c"}) {
    auto& c = cores.emplace_back(id, kIdsShare, kIdsPassword);
    c.m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
  }
  Core &a = cores[0], &b = cores[1], &c = cores[2];
  start_all({&a, &b, &c});
  Core* copier = &b;
  if (GetParam() == Topology::Star) {
    ASSERT_TRUE(pair(a, {&b, &c})) << a.log();
  } else {
    ASSERT_TRUE(pair(a, {&b})) << a.log();
    ASSERT_TRUE(pair(b, {&c})) << b.log();
    copier = &a;
  }
  TestPeer asker("ids-asker", kIdsShare, kIdsPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(asker.dial(copier->addr())) << copier->log();

  std::string text;
  while (text.size() < kTextSize) text += "a line of the text that both ask for\n";
  ASSERT_TRUE(copier->m.copy_text(text));
  const auto offer = asker.next_of<wire::ClipTextOffer>(30s);
  ASSERT_TRUE(offer) << copier->log();
  std::optional<std::uint64_t> transfer;
  ASSERT_TRUE(wait_until([&] { return (transfer = transfer_asked(c, offer->offer_id)).has_value(); }, 30s))
      << c.log();
  asker.send(wire::ClipTextRequest{offer->offer_id, *transfer});

  const auto got = read_text_stream(asker, *transfer, 60s);
  ASSERT_TRUE(got.start) << "the second request under the id was never answered: " << copier->log();
  EXPECT_EQ(got.start->size, text.size());
  EXPECT_TRUE(got.ended);
  EXPECT_TRUE(got.bytes == text) << got.bytes.size();
  EXPECT_TRUE(wait_until([&] { return c.m.sim({"paste"}).stdout_text == text; }, 60s)) << c.log() << copier->log();
  EXPECT_EQ(copier->count("[clip:text] send_start transfer=" + std::to_string(*transfer) + " "), 2u) << copier->log();
}

INSTANTIATE_TEST_SUITE_P(Topologies, TwoRequesters, ::testing::Values(Topology::Star, Topology::Chain),
                         topology_name);

}  // namespace
}  // namespace pondrel::e2e
