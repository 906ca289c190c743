// A core's memory of the envelopes it handled, under a stream: a far
// machine's copies reach a real core C through a peer P that relays for it,
// one of them out of order, and a stream of another far machine's pieces
// for C passes in between. The copy that comes late is still taken: the
// stream's pieces don't push the far machine's envelopes out of C's memory,
// where the numbers around the late one would stand for it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/cores.hpp"
#include "e2e/desks.hpp"
#include "e2e/screen_floods.hpp"
#include "e2e/test_peer.hpp"
#include "wire/routed.hpp"
#include "wire/traffic_class.hpp"

namespace pondrel::e2e {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

const std::string kSeenShare = "seen-share";
const std::string kSeenPassword = "seen-password";

// The first envelope number of a core started now: Unix ms x 65536, one up
// per envelope.
std::uint64_t first_seq_now() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<std::uint64_t>(ms.count()) * 65536 + 1;
}

// A piece of a stream of `origin` for the machine `target`, as a core wraps
// it: a piece takes one way, to its target alone.
wire::Routed piece_for(const std::string& origin, std::uint64_t seq, const std::string& target, std::uint32_t n) {
  wire::Routed env = broadcast_from(origin, seq, wire::ClipTextChunk{7, n, std::vector<std::uint8_t>(64, 'p')});
  env.target_device_id = target;
  return env;
}

// More pieces than the memory keeps of either kind.
constexpr std::uint32_t kPieces = 4200;

TEST(SeenEnvelopes, AFarMachinesCopyThatComesLateIsTakenAfterAStreamPassed) {
  Core c("seen-c", kSeenShare, kSeenPassword);
  c.start();
  TestPeer p("seen-p", kSeenShare, kSeenPassword, TestPeer::Mode::Wire);
  ASSERT_TRUE(p.dial(c.addr())) << c.log();
  ASSERT_TRUE(wait_until([&] { return c.connected() == 1; })) << c.log();
  const auto pasted = [&](const std::string& text) { return pasted_text(c.m, text, steady::now(), 20s).has_value(); };

  const std::uint64_t x = first_seq_now();
  p.send(broadcast_from("seen-far-x", x, wire::ClipText{"copy #0 of x"}));
  ASSERT_TRUE(pasted("copy #0 of x")) << c.log();
  p.send(broadcast_from("seen-far-x", x + 2, wire::ClipText{"copy #2 of x"}));
  ASSERT_TRUE(pasted("copy #2 of x")) << c.log();

  const std::uint64_t y = first_seq_now() + (std::uint64_t{1} << 40);
  for (std::uint32_t n = 0; n < kPieces; ++n)
    ASSERT_TRUE(p.send_waiting(piece_for("seen-far-y", y + n, c.device_id, n), 20s)) << n << c.log();
  // A text too large to jump ahead of the pieces on P's link: once C has it,
  // C has read every piece before it.
  const std::string marker(wire::kSmallClipTextLimit + 1, 'm');
  ASSERT_TRUE(p.send_waiting(broadcast_from("seen-far-z", first_seq_now(), wire::ClipText{marker}), 20s));
  ASSERT_TRUE(pasted(marker)) << c.log();

  p.send(broadcast_from("seen-far-x", x + 1, wire::ClipText{"copy #1 of x"}));
  EXPECT_TRUE(pasted("copy #1 of x")) << c.log();
}

}  // namespace
}  // namespace pondrel::e2e
