// Restoring, removing and compacting machines and switching sharing per
// screen: what is published for the core, and that the GUI's own copy of the
// layout waits for the core's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/layout_edits.hpp"
#include "gui/recording_view.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/layout_values.hpp"
#include "screen_layout/stamps.hpp"

namespace pondrel::gui {
namespace {

using screen_layout::ScreenLayout;
using screen_layout::ScreenNode;
using screen_layout::ScreenNodeId;
using screen_layout::ScreenNodes;
using namespace screen_layout::testing;

using screen_layout::testing::kLayoutNow;

class LayoutEdits : public ::testing::Test {
 protected:
  LayoutEdits() {
    deps_.view = &view_;
    deps_.state = &state_;
    deps_.clock = &clock_;
    deps_.save = [this](const ScreenLayout&) -> Result<void> {
      ++saves_;
      return {};
    };
    deps_.core = &core_;
    deps_.apply_sharing_state = [this](bool on) { sharing_applied_.push_back(on); };
  }
  void given(ScreenLayout layout) {
    core_ipc::CoreStatus s;
    s.layout = std::move(layout);
    state_.lock()->status = std::move(s);
  }
  ScreenLayout gui_copy() { return state_.lock()->status->layout; }
  // The one layout published, after checking it was saved first.
  ScreenLayout published() {
    EXPECT_EQ(saves_, 1);
    EXPECT_EQ(sent_.size(), 1u);
    if (sent_.empty() || !std::holds_alternative<core_ipc::ApplyLayout>(sent_[0])) return {};
    return std::get<core_ipc::ApplyLayout>(sent_[0]).layout;
  }

  ManualClock clock_{kLayoutNow};
  testing::RecordingView view_;
  SharedGuiState state_{GuiState{}};
  LayoutEditorDeps deps_;
  int saves_ = 0;
  std::vector<core_ipc::CoreCommand> sent_;
  CoreLine core_{[this](const core_ipc::CoreCommand& c) -> Result<std::filesystem::path> {
    sent_.push_back(c);
    return std::filesystem::path("recorded.cmd");
  }};
  std::vector<bool> sharing_applied_;
};

TEST(SetScreenEnabled, StampsOnlyARealChange) {
  ManualClock clock(kLayoutNow);
  ScreenLayout l;
  l.screens = {local_at(0, 0), with_sharing(peer_at(2, 1920, 0), false, kLayoutNow + 50, 3)};
  const std::uint64_t source = screen_layout::local_stamp_source(l);
  const ScreenNodeId peer = ScreenNodeId::peer(ip4(2));
  EXPECT_FALSE(set_screen_enabled(l, ScreenNodeId::peer(ip4(9)), true, clock));
  EXPECT_FALSE(set_screen_enabled(l, peer, false, clock));
  EXPECT_EQ(l.screens[1].enabled_version, static_cast<std::uint64_t>(kLayoutNow + 50));
  EXPECT_TRUE(set_screen_enabled(l, peer, true, clock));
  EXPECT_TRUE(l.screens[1].enabled);
  EXPECT_EQ(l.screens[1].enabled_source_id, source);
  EXPECT_EQ(l.screens[1].enabled_version, static_cast<std::uint64_t>(kLayoutNow + 51)) << "never back in time";
}

TEST_F(LayoutEdits, RestoringTakesTheDeletedEntryAndPlacesItAtTheNearestFreeSide) {
  ScreenLayout l;
  l.screens = {local_at(0, 0), peer_at(2, 1920, 0)};
  l.deleted = {peer_at(3, 9000, 9000), peer_at(4, 0, 0)};
  l.recent = {peer_at(3, 500, 500), peer_at(5, 0, 0)};
  given(l);
  const ScreenLayout before = gui_copy();
  apply_screen_layout(deps_, "device:dev-3");
  const ScreenLayout out = published();
  // Right of the local screen is taken; below and above are equally near,
  // and below comes first.
  const ScreenNode* back = screen_layout::find_screen_node(out.screens, ScreenNodeId::peer(ip4(3)));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::pair(back->x, back->y), std::pair(0, 1080));
  EXPECT_EQ(back->geometry_version, static_cast<std::uint64_t>(kLayoutNow));
  EXPECT_EQ(identity_keys(out.deleted), (std::vector<std::string>{"device:dev-4"}));
  EXPECT_EQ(identity_keys(out.recent), identity_keys(l.recent)) << "recent is left as it is";
  EXPECT_EQ(gui_copy(), before) << "the core's answer brings the change";
}

TEST_F(LayoutEdits, RestoringAMachineAlreadyOnTheLayoutOnlyDropsItsDeletedEntry) {
  ScreenLayout l;
  l.screens = {local_at(0, 0), peer_at(2, 1920, 0)};
  l.deleted = {peer_at(2, 7, 7)};
  given(l);
  apply_screen_layout(deps_, "device:dev-2");
  const ScreenLayout out = published();
  EXPECT_EQ(out.screens, l.screens);
  EXPECT_TRUE(out.deleted.empty());
}

TEST_F(LayoutEdits, RestoringFromRecentOrWithoutALocalScreen) {
  ScreenLayout l;
  l.screens = {peer_at(2, 0, 0)};
  l.recent = {peer_at(5, 4000, 300)};
  given(l);
  apply_screen_layout(deps_, "device:dev-5");
  const ScreenLayout out = published();
  ASSERT_EQ(out.screens.size(), 2u);
  EXPECT_EQ(std::pair(out.screens[1].x, out.screens[1].y), std::pair(4000, 300)) << "keeps its stored place";
  EXPECT_EQ(identity_keys(out.recent), (std::vector<std::string>{"device:dev-5"}));

  sent_.clear();
  saves_ = 0;
  apply_screen_layout(deps_, "device:dev-9");
  EXPECT_TRUE(sent_.empty()) << "a key no node has publishes nothing";
}

TEST_F(LayoutEdits, RemovingKeepsOneHistoryEntryPerMachineNewestFirst) {
  ScreenLayout l;
  l.screens = {local_at(0, 0), peer_at(2, 1920, 0)};
  l.deleted = {peer_at(7, 0, 0), peer_at(2, 1, 1)};
  l.recent = {peer_at(2, 2, 2), peer_at(8, 0, 0)};
  given(l);
  remove_screen(deps_, "device:dev-local");
  EXPECT_TRUE(sent_.empty()) << "the local screen is never removed";

  remove_screen(deps_, "device:dev-2");
  const ScreenLayout out = published();
  EXPECT_EQ(identity_keys(out.screens), (std::vector<std::string>{"device:dev-local"}));
  EXPECT_EQ(identity_keys(out.deleted), (std::vector<std::string>{"device:dev-2", "device:dev-7"}));
  EXPECT_EQ(identity_keys(out.recent), (std::vector<std::string>{"device:dev-2", "device:dev-8"}));
  EXPECT_EQ(out.deleted[0].x, 1920) << "the screen as it stood";
  EXPECT_EQ(out.deleted[0].geometry_version, static_cast<std::uint64_t>(kLayoutNow));
}

TEST_F(LayoutEdits, ElevenRemovalsLeaveTheTenNewest) {
  ScreenLayout l;
  l.screens = {local_at(0, 0)};
  for (std::uint8_t i = 0; i < 11; ++i) l.screens.push_back(peer_at(static_cast<std::uint8_t>(10 + i), 1920, 1080 * i));
  for (std::uint8_t i = 0; i < 11; ++i) {
    given(l);
    remove_screen(deps_, "device:dev-" + std::to_string(10 + i));
    l = std::get<core_ipc::ApplyLayout>(sent_.back()).layout;
  }
  ASSERT_EQ(l.deleted.size(), 10u);
  ASSERT_EQ(l.recent.size(), 10u);
  EXPECT_EQ(screen_layout::identity_key(l.deleted.front()), "device:dev-20");
  EXPECT_EQ(screen_layout::identity_key(l.deleted.back()), "device:dev-11");
  EXPECT_EQ(identity_keys(l.recent), identity_keys(l.deleted));
}

TEST_F(LayoutEdits, CompactingPublishesOnlyWhenAScreenMoves) {
  given([] {
    ScreenLayout l;
    l.screens = {local_at(0, 0), peer_at(2, 1920, 0)};
    return l;
  }());
  compact_layout(deps_);
  EXPECT_TRUE(sent_.empty());

  given([] {
    ScreenLayout l;
    l.screens = {local_at(0, 0), peer_at(2, 5000, 0)};
    return l;
  }());
  compact_layout(deps_);
  const ScreenLayout out = published();
  EXPECT_FALSE(out.screens[1].x == 5000 && out.screens[1].y == 0);
}

TEST_F(LayoutEdits, SwitchingSharingPerScreen) {
  ScreenLayout l;
  l.screens = {with_sharing(local_at(0, 0), true, 1, 1), with_sharing(peer_at(2, 1920, 0), false, 1, 1)};
  given(l);
  struct Step {
    const char* name;
    const char* key;
    bool enabled;
    bool layout_sent;
    bool sharing_sent;
  };
  const std::vector<Step> steps = {
      {"remote screen already stopped: nothing", "device:dev-2", false, false, false},
      {"remote screen switched on: the layout", "device:dev-2", true, true, false},
      {"local screen already on: SetSharing all the same", "device:dev-local", true, false, true},
      {"local screen switched off: both", "device:dev-local", false, true, true},
      {"unknown key: nothing", "device:dev-9", true, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    sent_.clear();
    sharing_applied_.clear();
    set_machine_sharing(deps_, s.key, s.enabled);
    std::size_t i = 0;
    if (s.layout_sent) {
      ASSERT_GT(sent_.size(), i);
      const auto* a = std::get_if<core_ipc::ApplyLayout>(&sent_[i++]);
      ASSERT_NE(a, nullptr);
      const ScreenNode* n = &*std::find_if(a->layout.screens.begin(), a->layout.screens.end(), [&](const ScreenNode& x) {
        return screen_layout::identity_key(x) == s.key;
      });
      EXPECT_EQ(n->enabled, s.enabled);
    }
    if (s.sharing_sent) {
      ASSERT_GT(sent_.size(), i);
      EXPECT_EQ(sent_[i++], core_ipc::CoreCommand(core_ipc::SetSharing{s.enabled}));
      EXPECT_EQ(sharing_applied_, std::vector<bool>{s.enabled});
    } else {
      EXPECT_TRUE(sharing_applied_.empty());
    }
    EXPECT_EQ(sent_.size(), i);
  }
  EXPECT_EQ(gui_copy(), l) << "the GUI's copy waits for the core";
}

TEST_F(LayoutEdits, WithoutAStatusNothingIsPublished) {
  apply_screen_layout(deps_, "device:dev-2");
  remove_screen(deps_, "device:dev-2");
  compact_layout(deps_);
  set_machine_sharing(deps_, "device:dev-local", true);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(saves_, 0);
}

}  // namespace
}  // namespace pondrel::gui
