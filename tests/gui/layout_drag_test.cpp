// Dragging screens in the layout preview through both input paths, with a
// recording window, a manual UI loop and a manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gui/layout_drag.hpp"
#include "gui/layout_publish.hpp"
#include "gui/preview.hpp"
#include "gui/recording_view.hpp"
#include "gui/ui_loop.hpp"
#include "screen_layout/builders.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/layout_values.hpp"
#include "screen_layout/wide_geometry.hpp"
#include "support/log_capture.hpp"

namespace pondrel::gui {
namespace {

using namespace std::chrono_literals;
using screen_layout::ScreenLayout;
using screen_layout::ScreenNode;
using screen_layout::ScreenNodeId;
using screen_layout::ScreenNodes;
using screen_layout::testing::ip4;
using screen_layout::testing::local_at;
using screen_layout::testing::peer_at;

using screen_layout::testing::kI32Max;

ScreenLayout desk(ScreenNodes screens) {
  ScreenLayout l;
  l.screens = std::move(screens);
  return l;
}

class LayoutDrag : public ::testing::Test {
 protected:
  LayoutDrag() {
    deps_.view = &view_;
    deps_.state = &state_;
    deps_.clock = &clock_;
    deps_.local_ip = [] { return std::string("10.0.0.1"); };
    deps_.save = [this](const ScreenLayout& l) -> Result<void> {
      events_.push_back("save");
      saved_.push_back(l);
      return {};
    };
    deps_.core = &core_;
    report(desk({local_at(0, 0), peer_at(2, 1920, 0)}));
  }

  // What the status refresh does with a report's layout: the dragged layout
  // wins while the guard holds, the core's shows otherwise.
  void report(ScreenLayout layout) {
    loop_.post([this, layout] {
      std::optional<core_ipc::CoreStatus> reported = core_ipc::CoreStatus{};
      reported->layout = layout;
      bool hold = false;
      {
        auto s = state_.lock();
        hold = hold_dragged_layout(*s, reported, clock_.now());
        s->status = reported;
      }
      if (!hold) refresh_layout_preview(deps_, reported->layout);
    });
    loop_.run_posted();
  }

  ScreenLayout layout() { return state_.lock()->status->layout; }
  ScreenNode node(const ScreenLayout& l, std::uint8_t last) {
    return *screen_layout::find_screen_node(l.screens, ScreenNodeId::peer(ip4(last)));
  }
  const ScreenTileRow& tile(const std::string& key) {
    for (const auto& r : view_.machines)
      if (r.identity_key == key) return r;
    static ScreenTileRow none;
    ADD_FAILURE() << "no tile " << key;
    return none;
  }
  PreviewTransform fitted() { return fitted_preview(view_, layout().screens); }
  std::vector<ScreenLayout> applied() const {
    std::vector<ScreenLayout> out;
    for (const auto& c : sent_)
      if (const auto* a = std::get_if<core_ipc::ApplyLayout>(&c)) out.push_back(a->layout);
    return out;
  }

  ManualClock clock_;
  ManualUiLoop loop_{clock_};
  testing::RecordingView view_;
  SharedGuiState state_{GuiState{}};
  LayoutEditorDeps deps_;
  std::vector<std::string> events_;
  std::vector<ScreenLayout> saved_;
  std::vector<core_ipc::CoreCommand> sent_;
  CoreLine core_{[this](const core_ipc::CoreCommand& c) -> Result<std::filesystem::path> {
    events_.push_back("send");
    sent_.push_back(c);
    return std::filesystem::path("recorded.cmd");
  }};
  const std::string peer_key_ = "device:dev-2";
};

TEST(DragRounding, HalfAwayFromZeroWithinTheI32Range) {
  struct Case {
    double in;
    std::int32_t out;
  };
  const std::vector<Case> cases = {
      {double{15.0f} / double{0.1f}, 150}, {double{0.04f} / double{0.1f}, 0}, {2.5, 3}, {-2.5, -3},
      {-0.4, 0}, {std::nan(""), 0}, {1e12, kI32Max}, {-1e12, std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<double>::infinity(), kI32Max},
  };
  for (const Case& c : cases) EXPECT_EQ(round_to_i32(c.in), c.out) << c.in;
}

TEST_F(LayoutDrag, ATileDragFollowsTheOffsetOnAFrozenPreviewThenSettlesAndPublishes) {
  const PreviewTransform start = fitted();
  tile_drag_started(deps_, peer_key_);
  tile_drag_moved(deps_, peer_key_, 15, 0);
  EXPECT_EQ(node(layout(), 2).x, 1920 + round_to_i32(15.0 / start.zoom));

  // Far out the preview would fit itself anew; while dragging it keeps the
  // transform of the drag's start, so the tile stays under the pointer.
  tile_drag_moved(deps_, peer_key_, 300, 40);
  const ScreenNode moved = node(layout(), 2);
  EXPECT_EQ(moved.x, 1920 + round_to_i32(300.0 / start.zoom));
  EXPECT_EQ(moved.y, round_to_i32(40.0 / start.zoom));
  EXPECT_NE(fitted(), start);
  EXPECT_FLOAT_EQ(tile(peer_key_).x, start.origin_x + moved.x * start.zoom);
  EXPECT_FLOAT_EQ(tile(peer_key_).y, start.origin_y + moved.y * start.zoom);
  EXPECT_TRUE(sent_.empty()) << "nothing is sent while the drag runs";
  {
    auto s = state_.lock();
    EXPECT_TRUE(s->layout_drag_active);
    EXPECT_TRUE(drag_guard_in_force(*s, clock_.now()));
  }

  tile_drag_finished(deps_, peer_key_, 300, 40);
  // Dropped off to the right and a little down: snapped flush, tops aligned.
  const ScreenLayout settled = layout();
  EXPECT_EQ(std::pair(node(settled, 2).x, node(settled, 2).y), std::pair(1920, 0));
  EXPECT_EQ(events_, (std::vector<std::string>{"save", "send"}));
  ASSERT_EQ(applied().size(), 1u);
  EXPECT_EQ(applied()[0], settled);
  EXPECT_EQ(saved_[0], settled);
  auto s = state_.lock();
  EXPECT_FALSE(s->layout_drag_active || s->layout_drag_since || s->pointer_drag);
  EXPECT_TRUE(s->drag_bases.empty());
}

TEST_F(LayoutDrag, AStatusDuringADragLeavesTheTilesUntilTheGuardRunsOut) {
  tile_drag_started(deps_, peer_key_);
  tile_drag_moved(deps_, peer_key_, 200, 0);
  const ScreenLayout dragged = layout();
  const auto tiles = view_.machines;

  // The core still reports the old layout, and then another one.
  report(desk({local_at(0, 0), peer_at(2, 1920, 0)}));
  report(desk({local_at(0, 0), peer_at(2, 0, 1080)}));
  EXPECT_EQ(layout(), dragged);
  EXPECT_EQ(view_.machines, tiles);

  // The guard holds for 2.000 s after the last step, that instant included.
  loop_.advance(2000ms);
  report(desk({local_at(0, 0), peer_at(2, 0, 1080)}));
  EXPECT_EQ(layout(), dragged);
  EXPECT_EQ(view_.machines, tiles);

  loop_.advance(1ms);
  report(desk({local_at(0, 0), peer_at(2, 0, 1080)}));
  EXPECT_EQ(std::pair(node(layout(), 2).x, node(layout(), 2).y), std::pair(0, 1080));
  EXPECT_NE(view_.machines, tiles);
  auto s = state_.lock();
  EXPECT_FALSE(layout_drag_in_progress(*s));
  EXPECT_FALSE(s->layout_drag_since);
}

TEST_F(LayoutDrag, APointerDragGrabsTheTileFollowsThePointerAndCommitsOnRelease) {
  const PreviewTransform t = fitted();
  const TileRect r = screen_node_visual_rect(t, node(layout(), 2));
  // Lower left of the tile, away from its gear.
  const float px = r.x + 10, py = r.y + r.height - 10;
  screen_tile_clicked(deps_, px, py, 400, 300, 1);
  EXPECT_TRUE(view_.flag(MainFlag::tile_dragging));
  EXPECT_EQ(view_.string(MainString::dragged_tile_key), peer_key_);
  EXPECT_FALSE(view_.flag(MainFlag::machine_details_open));
  {
    auto s = state_.lock();
    ASSERT_TRUE(s->pointer_drag);
    EXPECT_EQ(s->pointer_drag->node, ScreenNodeId::peer(ip4(2)));
    EXPECT_TRUE(drag_guard_in_force(*s, clock_.now()));
  }

  clock_.advance(500ms);
  layout_pointer_moved(deps_, px + 40, py + 7);
  const double grab_x = (double{px} - t.origin_x) / t.zoom - 1920;
  const double grab_y = (double{py} - t.origin_y) / t.zoom - 0;
  EXPECT_EQ(node(layout(), 2).x, round_to_i32((double{px} + 40 - t.origin_x) / t.zoom - grab_x));
  EXPECT_EQ(node(layout(), 2).y, round_to_i32((double{py} + 7 - t.origin_y) / t.zoom - grab_y));
  EXPECT_FLOAT_EQ(tile(peer_key_).x, t.origin_x + node(layout(), 2).x * t.zoom);
  EXPECT_TRUE(sent_.empty());

  pointer_layout_committed(deps_, px + 40, py + 7);
  EXPECT_EQ(std::pair(node(layout(), 2).x, node(layout(), 2).y), std::pair(1920, 0));
  ASSERT_EQ(applied().size(), 1u);
  EXPECT_EQ(applied()[0], layout());
  auto s = state_.lock();
  EXPECT_FALSE(s->pointer_drag || s->layout_drag_since);
  EXPECT_TRUE(s->drag_bases.empty());
}

TEST_F(LayoutDrag, PressesThatStartNoDrag) {
  report(desk({local_at(0, 0), peer_at(2, 1920, 0), peer_at(3, 1920, 0)}));
  const PreviewTransform t = fitted();
  const TileRect r = screen_node_visual_rect(t, node(layout(), 2));
  struct Case {
    const char* name;
    float px, py;
    int kind;
    bool drag;
    const char* details_key;  // nullptr: no details
  };
  const std::vector<Case> cases = {
      {"gear of the topmost of two overlapping tiles", r.x + r.width - 20, r.y + 20, 1, false, "device:dev-3"},
      {"secondary button anywhere on a tile", r.x + 10, r.y + r.height - 10, 2, false, "device:dev-3"},
      {"primary button off the gear: the later tile is grabbed", r.x + 10, r.y + r.height - 10, 1, true, nullptr},
      {"other kinds do nothing", r.x + 10, r.y + r.height - 10, 3, false, nullptr},
      {"outside every tile", 1, 1, 1, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_.set_string(MainString::machine_details_key, "");
    screen_tile_clicked(deps_, c.px, c.py, 100, 10, c.kind);
    EXPECT_EQ(view_.flag(MainFlag::tile_dragging), c.drag);
    EXPECT_EQ(state_.lock()->pointer_drag.has_value(), c.drag);
    EXPECT_EQ(view_.flag(MainFlag::machine_details_open), c.details_key != nullptr);
    if (c.details_key != nullptr) {
      EXPECT_EQ(view_.string(MainString::machine_details_key), c.details_key);
      EXPECT_EQ(view_.length(MainLength::machine_details_x), 108);
      EXPECT_EQ(view_.length(MainLength::machine_details_y), 52);
    }
    if (c.drag) {
      EXPECT_EQ(view_.string(MainString::dragged_tile_key), "device:dev-3");
    }
  }
  // A release without a press on a tile commits nothing.
  screen_tile_clicked(deps_, 1, 1, 0, 0, 1);
  pointer_layout_committed(deps_, 200, 200);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(LayoutDrag, DragsWithoutMovementOrAfterAnEarlierDragStartFromTheirOwnBase) {
  // A drag that never moves still settles and publishes.
  report(desk({local_at(0, 0), peer_at(2, 1900, 30)}));
  tile_drag_started(deps_, peer_key_);
  tile_drag_finished(deps_, peer_key_, 0, 0);
  ASSERT_EQ(applied().size(), 1u);
  EXPECT_EQ(std::pair(node(layout(), 2).x, node(layout(), 2).y), std::pair(1920, 0));

  // The second drag starts where the first one left the screen.
  const PreviewTransform t = fitted();
  tile_drag_started(deps_, peer_key_);
  tile_drag_moved(deps_, peer_key_, 0, 10);
  EXPECT_EQ(node(layout(), 2).y, round_to_i32(10.0 / t.zoom));
  EXPECT_EQ(node(layout(), 2).x, 1920);
}

TEST_F(LayoutDrag, ASettleRequestSnapsTheTileInPlaceAndEndsItsDrag) {
  // An unknown key, or no status yet, changes and sends nothing.
  report(desk({local_at(0, 0), peer_at(2, 1900, 30)}));
  screen_tile_settle_requested(deps_, "device:nobody");
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(node(layout(), 2).x, 1900);

  tile_drag_started(deps_, peer_key_);
  tile_drag_moved(deps_, peer_key_, 0, 0);
  screen_tile_settle_requested(deps_, peer_key_);
  const ScreenLayout settled = layout();
  EXPECT_EQ(std::pair(node(settled, 2).x, node(settled, 2).y), std::pair(1920, 0));
  EXPECT_EQ(events_, (std::vector<std::string>{"save", "send"}));
  ASSERT_EQ(applied().size(), 1u);
  EXPECT_EQ(applied()[0], settled);
  EXPECT_FLOAT_EQ(tile(peer_key_).x, fitted().origin_x + 1920 * fitted().zoom) << "shown freshly fitted";
  {
    auto s = state_.lock();
    EXPECT_FALSE(s->layout_drag_active || s->layout_drag_since);
    EXPECT_TRUE(s->drag_bases.empty());
  }
  // The core's next layout shows again: no drag holds it back.
  report(desk({local_at(0, 0), peer_at(2, -1920, 0)}));
  EXPECT_EQ(node(layout(), 2).x, -1920);
}

TEST_F(LayoutDrag, WithTheWindowGoneOnlyTheGuardMoves) {
  deps_.view = nullptr;
  const ScreenLayout before = layout();
  tile_drag_started(deps_, peer_key_);
  EXPECT_TRUE(state_.lock()->layout_drag_active);
  tile_drag_moved(deps_, peer_key_, 100, 0);
  tile_drag_finished(deps_, peer_key_, 100, 0);
  screen_tile_clicked(deps_, 10, 10, 0, 0, 1);
  EXPECT_EQ(layout(), before);
  EXPECT_TRUE(sent_.empty() && saved_.empty());
}

TEST_F(LayoutDrag, APeerScreenAtThePlanesEdgeDoesNotWrapWhenDragged) {
  report(desk({local_at(0, 0), peer_at(2, kI32Max - 1920, 0)}));
  tile_drag_started(deps_, peer_key_);
  tile_drag_moved(deps_, peer_key_, 1e6f, 0);
  EXPECT_EQ(node(layout(), 2).x, kI32Max) << "kept at the edge, not wrapped to the negative end";
  tile_drag_finished(deps_, peer_key_, 1e6f, 0);
  const ScreenNode settled = node(layout(), 2);
  EXPECT_LE(std::int64_t{settled.x} + 1920, kI32Max);
  EXPECT_GE(settled.x, 0) << "next to the local screen, not across the plane";
}

// The settle never moves the local screen, so where a drag drops it, it
// stays: carried past the plane's far end by either input path, it is
// dropped at the end, where the whole of it still lies on the plane, and
// published so.
TEST_F(LayoutDrag, TheLocalScreenDraggedPastThePlanesEndIsDroppedWhereItStillFits) {
  const std::string local_key = "device:dev-local";
  const std::vector<std::function<void()>> drags = {
      [&] {
        tile_drag_started(deps_, local_key);
        tile_drag_finished(deps_, local_key, 1e6f, 0);
      },
      [&] {
        const TileRect r = screen_node_visual_rect(fitted(), layout().screens[0]);
        screen_tile_clicked(deps_, r.x + 10, r.y + r.height - 10, 400, 300, 1);
        pointer_layout_committed(deps_, r.x + 1e6f, r.y + r.height - 10);
      },
  };
  for (std::size_t path = 0; path < drags.size(); ++path) {
    SCOPED_TRACE(path == 0 ? "tile drag" : "pointer drag");
    sent_.clear();
    report(desk({local_at(kI32Max - 3839, 0), peer_at(2, kI32Max - 1919, 0)}));
    drags[path]();
    const ScreenLayout dropped = layout();
    EXPECT_EQ(std::pair(dropped.screens[0].x, dropped.screens[0].y), std::pair(kI32Max - 1919, 0));
    for (const ScreenNode& n : dropped.screens)
      EXPECT_TRUE(screen_layout::fits_on_plane(screen_layout::box_of(n))) << n.x << ", " << n.y;
    EXPECT_FALSE(screen_layout::layout_needs_compaction(dropped));
    ASSERT_EQ(applied().size(), 1u);
    EXPECT_EQ(applied()[0], dropped);
  }
}

TEST_F(LayoutDrag, AFailedSaveOrSendIsLoggedAndTheEditStays) {
  pondrel::testing::LogCapture log("warn");
  CoreLine full_disk([](const core_ipc::CoreCommand&) -> Result<std::filesystem::path> {
    return fail(ErrorKind::Other, "disk full");
  });
  deps_.core = &full_disk;
  deps_.save = [](const ScreenLayout&) -> Result<void> { return fail(ErrorKind::Other, "read-only"); };
  report(desk({local_at(0, 0), peer_at(2, 1900, 30)}));
  tile_drag_started(deps_, peer_key_);
  tile_drag_finished(deps_, peer_key_, 0, 0);
  EXPECT_EQ(std::pair(node(layout(), 2).x, node(layout(), 2).y), std::pair(1920, 0));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u) << log.text();
  EXPECT_NE(lines[0].find("[gui:app] commit dragged layout key=device:dev-2 screens=2 deleted=0 recent=0"),
            std::string::npos);
  EXPECT_NE(lines[1].find("[gui:app] failed to commit dragged layout: disk full"), std::string::npos);
}

}  // namespace
}  // namespace pondrel::gui
