// What a peer's word on other machines costs: a peer vouches only for
// machines the layout shows, and however many it names over time, it keeps
// a bounded number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_layout/builders.hpp"
#include "screen_layout/vouches.hpp"

namespace pondrel::screen_layout {
namespace {

using namespace testing;

ScreenLayout showing(std::size_t first, std::size_t count) {
  ScreenLayout l;
  l.screens.push_back(local_at(0, 0));
  for (std::size_t i = first; i < first + count; ++i)
    l.screens.push_back(make_node(ScreenNodeId::peer(numbered_addr(i)), "made-up-" + std::to_string(i), "M", 0, 0));
  return l;
}

TEST(Vouches, APeerVouchesOnlyForMachinesTheLayoutShowsAndForABoundedNumber) {
  Vouches vouches;
  const ScreenLayout few = showing(0, 3);
  vouches.say(few, "peer", "made-up-1", true);
  vouches.say(few, "peer", "not-shown", true);
  vouches.say_only(few, "other", {"made-up-2", "not-shown"});
  EXPECT_TRUE(vouches.vouched("made-up-1"));
  EXPECT_TRUE(vouches.vouched("made-up-2"));
  EXPECT_FALSE(vouches.vouched("not-shown"));
  EXPECT_EQ(vouches.count("other"), 1u);

  // A layout that keeps giving way to new made-up screens, each vouched for.
  for (std::size_t round = 0; round < 50; ++round) {
    const ScreenLayout l = showing(round * (kMaxLayoutScreens - 1), kMaxLayoutScreens - 1);
    for (const auto& n : l.screens)
      if (!n.id.is_local()) vouches.say(l, "peer", *n.device_id, true);
    EXPECT_LE(vouches.count("peer"), kMaxVouchedPerPeer);
  }
  EXPECT_TRUE(vouches.vouched("made-up-" + std::to_string(49 * (kMaxLayoutScreens - 1))));

  vouches.link_ended("peer");
  EXPECT_EQ(vouches.count("peer"), 0u);
  vouches.forget_machine("made-up-2");
  EXPECT_EQ(vouches.count("other"), 0u);
  EXPECT_FALSE(vouches.vouched("made-up-2"));
}

}  // namespace
}  // namespace pondrel::screen_layout
