// How a layout taken in from outside is cut to the screens a layout may hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_layout/builders.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/screen_cap.hpp"
#include "screen_layout/sync.hpp"
#include "support/log_capture.hpp"
#include "wire/text_limits.hpp"

namespace pondrel::screen_layout {
namespace {

using namespace testing;
using ::pondrel::testing::LogCapture;

constexpr std::size_t kCap = kMaxLayoutScreens;

// Node i is labelled "n<i>"; the local one sits at local_at (npos: none).
ScreenNodes numbered(std::size_t count, std::size_t local_at_pos) {
  ScreenNodes out;
  for (std::size_t i = 0; i < count; ++i) {
    ScreenNodeId id = i == local_at_pos ? ScreenNodeId::local() : ScreenNodeId::peer(numbered_addr(i));
    out.push_back(make_node(id, "dev-" + std::to_string(i), "n" + std::to_string(i), 0, 0));
  }
  return out;
}

template <class List>
std::vector<std::string> labels(const List& list) {
  std::vector<std::string> out;
  for (const auto& n : list) out.push_back(n.label);
  return out;
}

// The labels n<from>..n<to-1>, then the extra ones.
std::vector<std::string> run(std::size_t from, std::size_t to, std::vector<std::size_t> extra = {}) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < to; ++i) out.push_back("n" + std::to_string(i));
  for (std::size_t i : extra) out.push_back("n" + std::to_string(i));
  return out;
}

TEST(LayoutCap, KeepsTheLocalScreenAndTheFirstOthersInOrder) {
  constexpr std::size_t npos = static_cast<std::size_t>(-1);
  struct Case {
    const char* name;
    std::size_t screens, local_pos, history;
    std::vector<std::string> want_screens;
    std::size_t want_history;
  };
  const std::vector<Case> cases = {
      {"under the cap: untouched", 5, 3, 10, run(0, 5), 10},
      {"exactly full, local last: untouched", kCap, kCap - 1, 0, run(0, kCap), 0},
      {"local first", 100, 0, 0, run(0, kCap), 0},
      {"local inside the first ones", 100, 10, 0, run(0, kCap), 0},
      {"local beyond the cap: kept, after the first others", 1000, 700, 0, run(0, kCap - 1, {700}), 0},
      {"no local: a place stays free for it", 100, npos, 0, run(0, kCap - 1), 0},
      {"long history lists keep their newest", 3, 0, 40, run(0, 3), kHistoryCap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ScreenLayout layout;
    layout.screens = numbered(c.screens, c.local_pos);
    layout.deleted = numbered(c.history, npos);
    layout.recent = numbered(c.history, npos);
    const ScreenLayout before = layout;

    const bool cut = cap_layout(layout, "stored");

    EXPECT_EQ(labels(layout.screens), c.want_screens);
    EXPECT_EQ(labels(layout.deleted), run(0, c.want_history));
    EXPECT_EQ(labels(layout.recent), run(0, c.want_history));
    const bool want_cut = c.want_screens.size() != c.screens || c.want_history != c.history;
    EXPECT_EQ(cut, want_cut);
    if (want_cut) {
      EXPECT_EQ(log.count("WARN  pondrel::core] [core:layout] stored layout too large, cut:"), 1u) << log.text();
    } else {
      EXPECT_EQ(layout, before);
      EXPECT_EQ(log.text(), "");
    }
    if (c.local_pos != npos) {
      EXPECT_NE(find_local_node(layout.screens), nullptr);
    }
  }
}

// A layout saved by a core that took peers' texts whole: its labels are
// cut to a name's length, and a node carrying a device id longer than any
// this system makes goes.
TEST(LayoutCap, AStoredLayoutKeepsItsTextsWithinTheBounds) {
  ScreenLayout layout;
  layout.screens = numbered(4, 0);
  layout.recent = numbered(2, static_cast<std::size_t>(-1));
  layout.screens[1].label = std::string(15000, 'L');
  layout.screens[2].device_id = std::string(wire::kMaxDeviceIdBytes + 1, 'd');
  layout.recent[0].label = std::string(15000, 'R');
  cap_layout(layout, "stored");
  EXPECT_EQ(labels(layout.screens),
            (std::vector<std::string>{"n0", std::string(wire::kMaxNameBytes, 'L'), "n3"}));
  EXPECT_EQ(labels(layout.recent), (std::vector<std::string>{std::string(wire::kMaxNameBytes, 'R'), "n1"}));
}

TEST(LayoutCap, AReceivedLayoutKeepsTheSendersScreenAndItsPictureOfThisMachine) {
  LogCapture log;
  RemoteLayout ev;
  ev.device_id = "dev-sender";
  ev.addr = SocketAddr::v4(192, 0, 2, 9, 19877);
  for (std::size_t i = 0; i < 1000; ++i) {
    wire::LayoutScreenId id = i == 900 ? wire_local() : wire_peer("dev-" + std::to_string(i), numbered_addr(i));
    std::optional<std::string> device = "dev-" + std::to_string(i);
    if (i == 800) device = "dev-local";
    ev.screens.push_back(wire_screen(id, device, "n" + std::to_string(i), 0, 0));
  }
  for (std::size_t i = 0; i < 30; ++i) {
    ev.deleted.push_back(wire_screen(wire_peer("d", numbered_addr(i)), std::nullopt, "n" + std::to_string(i), 0, 0));
    ev.recent.push_back(ev.deleted.back());
  }

  EXPECT_TRUE(cap_remote_layout(ev, "dev-local", "192.0.2.9:19877"));

  EXPECT_EQ(labels(ev.screens), run(0, kCap - 2, {800, 900}));
  EXPECT_EQ(labels(ev.deleted), run(0, kHistoryCap));
  EXPECT_EQ(labels(ev.recent), run(0, kHistoryCap));
  EXPECT_EQ(log.count("WARN  pondrel::core] [core:layout] peer 192.0.2.9:19877 device=dev-sender layout too large, "
                      "cut: screens 1000 -> 64, deleted 30 -> 10, recent 30 -> 10"),
            1u)
      << log.text();

  RemoteLayout small = ev;
  small.screens.resize(3);
  const auto before = small.screens;
  log.clear();
  EXPECT_FALSE(cap_remote_layout(small, "dev-local", "192.0.2.9:19877"));
  EXPECT_EQ(labels(small.screens), labels(before));
  EXPECT_EQ(log.text(), "");
}

TEST(LayoutCap, AFullLayoutTakesNoNewPeer) {
  LogCapture log;
  ScreenLayout layout;
  layout.screens = numbered(kCap, 0);
  const SocketAddr newcomer = SocketAddr::v4(192, 0, 2, 200, 19877);

  ensure_peer_node(layout, newcomer, "dev-new");
  EXPECT_EQ(layout.screens.size(), kCap);
  EXPECT_EQ(find_screen_node(layout.screens, ScreenNodeId::peer(newcomer)), nullptr);
  EXPECT_EQ(log.count("[core:layout] layout holds 64 screens; peer 192.0.2.200:19877 not added"), 1u) << log.text();

  // A peer already in the layout is still found and updated.
  ensure_peer_node(layout, numbered_addr(5), "dev-5");
  EXPECT_EQ(layout.screens.size(), kCap);
  EXPECT_EQ(log.count("not added"), 1u);

  // Made-up origins can knock at will: the first few are written, the rest
  // only counted.
  for (std::uint8_t i = 1; i <= 100; ++i) ensure_peer_node(layout, SocketAddr::v4(198, 51, 100, i, 19877), "dev-x");
  EXPECT_EQ(layout.screens.size(), kCap);
  EXPECT_LE(log.count("not added"), 10u) << log.text();

  layout.screens.pop_back();
  ensure_peer_node(layout, newcomer, "dev-new");
  EXPECT_NE(find_screen_node(layout.screens, ScreenNodeId::peer(newcomer)), nullptr);
}

}  // namespace
}  // namespace pondrel::screen_layout
