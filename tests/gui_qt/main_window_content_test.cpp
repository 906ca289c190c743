// The main window's content: screen tiles and the grid on the layout
// canvas, both drag paths, the transfer banner, the permission notice, the
// update notice and panel, and the in-window menus. Geometry is checked by
// the layout's formulas in content coordinates, looks by probed colours.
#include <QColor>
#include <QQmlProperty>
#include <QQuickItem>

#include "gui/status_refresh.hpp"
#include "gui/theme.hpp"
#include "gui_qt/qt_host.hpp"

namespace pondrel::gui_qt {
namespace {

using gui::MainFlag;
using gui::MainLength;
using gui::MainString;
using gui::MainText;
using testing::HostedWindow;

QVariant prop(const QObject* o, const char* name) { return o ? o->property(name) : QVariant(); }
QString color_of(const QObject* o, const char* name = "color") { return prop(o, name).value<QColor>().name(); }

gui::ScreenTileRow tile_row(std::string key, float x, float y, float w, float h) {
  gui::ScreenTileRow r;
  r.identity_key = std::move(key);
  r.label = r.identity_key;
  r.x = x;
  r.y = y;
  r.width = w;
  r.height = h;
  r.remote = true;
  r.online = true;
  r.enabled = true;
  return r;
}

// The three screens of a desk: the local one, a peer to its left and one
// below that reaches past the canvas's bottom edge into the visible view.
std::vector<gui::ScreenTileRow> three_screens() {
  auto local = tile_row("local", 190, 135, 120, 110);
  local.remote = false;
  local.current = true;
  auto left = tile_row("device:left", 60, 135, 120, 110);
  auto below = tile_row("device:below", 300, 330, 140, 110);
  below.source = true;
  return {local, left, below};
}

QQuickItem* tile(const HostedWindow& w, int i) { return w.all("screen_tile").value(i); }
QQuickItem* child(QQuickItem* root, const char* name) {
  QList<QQuickItem*> found;
  if (root) testing::collect_named(root, QString::fromLatin1(name), found);
  return found.value(0);
}
QRectF rect_in(QQuickItem* item, QQuickItem* base) {
  return item && base ? QRectF(item->mapToItem(base, QPointF(0, 0)), QSizeF(item->width(), item->height())) : QRectF();
}

TEST(MainWindowContent, GridLinesDivideTheViewAtBothWindowSizes) {
  struct Case {
    int width, content_height;
    double view_w, view_h;
  };
  for (const Case c : {Case{882, 648, 494, 600}, Case{1100, 700, 712, 652}}) {
    HostedWindow w;
    w.window->resize(c.width, c.content_height + static_cast<int>(w.menu_bar_height()));
    testing::settle();
    auto* view = w.item("layout_view_clip");
    ASSERT_EQ(view->width(), c.view_w);
    ASSERT_EQ(view->height(), c.view_h);
    const auto a = w.all("layout_grid_line_a");
    const auto b = w.all("layout_grid_line_b");
    ASSERT_EQ(a.size(), 13);
    ASSERT_EQ(b.size(), 12);
    for (int i = 0; i < 13; ++i) {
      EXPECT_EQ(rect_in(a[i], view), QRectF(c.view_w * i / 13, 0, 1, c.view_h)) << i;
    }
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(rect_in(b[i], view), QRectF(0, c.view_h * i / 12, c.view_w, 1)) << i;
    }
    EXPECT_EQ(color_of(a[5]), "#dae7f6");
    // The canvas stays centred in the view whatever the size.
    EXPECT_EQ(rect_in(w.item("layout_canvas"), view), QRectF((c.view_w - 500) / 2, (c.view_h - 380) / 2, 500, 380));
  }
}

TEST(MainWindowContent, TilesSitWhereTheirRowsPutThemOnTheCanvas) {
  HostedWindow w;
  w.bridge->set_machines(three_screens());
  testing::settle();
  auto* canvas = w.item("layout_canvas");
  ASSERT_EQ(w.count("screen_tile"), 3);
  EXPECT_EQ(rect_in(tile(w, 0), canvas), QRectF(190, 135, 120, 110));
  EXPECT_EQ(rect_in(tile(w, 1), canvas), QRectF(60, 135, 120, 110));
  EXPECT_EQ(rect_in(tile(w, 2), canvas), QRectF(300, 330, 140, 110));
  auto* t = tile(w, 2);
  EXPECT_EQ(rect_in(child(t, "screen_tile_name"), t), QRectF(14, 10, 140 - 58, 20));
  EXPECT_EQ(rect_in(child(t, "screen_tile_gear"), t), QRectF(140 - 38, 8, 24, 24));
  EXPECT_EQ(rect_in(child(t, "screen_tile_gear_icon"), child(t, "screen_tile_gear")), QRectF(4.5, 4.5, 15, 15));
  EXPECT_EQ(rect_in(child(t, "screen_tile_address"), t), QRectF(14, 32, 140 - 28, 16));
  EXPECT_EQ(rect_in(child(t, "screen_tile_resolution"), t), QRectF(14, 49, 140 - 28, 15));
  // A badged tile's state lines leave room for the badge (Source: 78 wide).
  EXPECT_EQ(rect_in(child(t, "screen_tile_connection"), t), QRectF(14, 68, 140 - 78 - 42, 14));
  EXPECT_EQ(rect_in(child(t, "screen_tile_badge"), t), QRectF(140 - 78 - 14, 110 - 36, 78, 22));
  EXPECT_EQ(child(tile(w, 1), "screen_tile_badge"), nullptr);
  EXPECT_EQ(child(tile(w, 1), "screen_tile_connection")->width(), 120 - 28);

  // Only the dragged tile is drawn displaced.
  w.bridge->set_flag(MainFlag::tile_dragging, true);
  w.bridge->set_string(MainString::dragged_tile_key, "device:left");
  w.bridge->set_length(MainLength::drag_offset_x, 25);
  w.bridge->set_length(MainLength::drag_offset_y, -10);
  testing::settle();
  EXPECT_EQ(rect_in(tile(w, 1), canvas).topLeft(), QPointF(85, 125));
  EXPECT_EQ(rect_in(tile(w, 0), canvas).topLeft(), QPointF(190, 135));
}

TEST(MainWindowContent, TileColoursFollowTheirState) {
  struct Case {
    const char* what;
    bool current, source, online, enabled;
    const char* body;
    const char* border;
    const char* gear_border;
    const char* state_text;
    const char* badge_text;  // "" for no badge
    const char* badge_border;
  };
  const Case cases[] = {
      {"current", true, false, true, true, "#eaf3ff", "#2863e6", "#2863e6", "#2863e6", "Current", "#2863e6"},
      {"current and source", true, true, false, false, "#eaf3ff", "#2863e6", "#cfddef", "#64748b", "Current",
       "#2863e6"},
      {"online", false, false, true, false, "#ffffff", "#2863e6", "#cfddef", "#64748b", "", ""},
      {"offline source", false, true, false, true, "#e5ecf5", "#cfddef", "#2863e6", "#2863e6", "Source", "#d97706"},
  };
  for (const auto& c : cases) {
    HostedWindow w;
    auto row = tile_row("device:x", 20, 20, 150, 110);
    row.current = c.current;
    row.source = c.source;
    row.online = c.online;
    row.enabled = c.enabled;
    w.bridge->set_machines({row});
    testing::settle();
    auto* t = tile(w, 0);
    ASSERT_NE(t, nullptr) << c.what;
    EXPECT_EQ(color_of(t), c.body) << c.what;
    EXPECT_EQ(prop(t, "border").value<QObject*>()->property("color").value<QColor>().name(), c.border) << c.what;
    auto* gear = child(t, "screen_tile_gear");
    EXPECT_EQ(prop(gear, "border").value<QObject*>()->property("color").value<QColor>().name(), c.gear_border)
        << c.what;
    EXPECT_EQ(color_of(child(t, "screen_tile_sharing")), c.state_text) << c.what;
    auto* badge_text = child(t, "screen_tile_badge_text");
    if (*c.badge_text == '\0') {
      EXPECT_EQ(badge_text, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(badge_text, nullptr) << c.what;
    EXPECT_EQ(prop(badge_text, "text").toString(), c.badge_text) << c.what;
    auto* badge = child(t, "screen_tile_badge");
    EXPECT_EQ(prop(badge, "border").value<QObject*>()->property("color").value<QColor>().name(), c.badge_border)
        << c.what;
    EXPECT_EQ(color_of(badge), c.current ? "#fafdff" : "#fff7ed") << c.what;
  }
}

TEST(MainWindowContent, PeerNamesArePlainTextCutAtTheirElement) {
  HostedWindow w;
  auto row = tile_row("device:x", 20, 20, 120, 110);
  row.label = "<b>Bold</b> <img src=\"x\"> a name far longer than any tile is wide";
  row.address_text = "<i>10.0.0.1</i>:19877";
  w.bridge->set_machines({row});
  testing::settle();
  for (const char* name : {"screen_tile_name", "screen_tile_address"}) {
    auto* text = child(tile(w, 0), name);
    ASSERT_NE(text, nullptr) << name;
    EXPECT_EQ(prop(text, "textFormat").toInt(), Qt::PlainText) << name;
    EXPECT_TRUE(text->clip()) << name;
    EXPECT_GT(prop(text, "contentWidth").toDouble(), text->width()) << name;
  }
}

// The logic's answer to a canvas press on a tile: a drag of that tile.
void start_drag_on_press(HostedWindow& w, const std::string& key, std::vector<QVariantList>* pressed) {
  w.bridge->callbacks.screen_tile_clicked = [&w, key, pressed](float px, float py, float wx, float wy, int kind) {
    pressed->push_back({double{px}, double{py}, double{wx}, double{wy}, kind});
    w.bridge->set_flag(MainFlag::tile_dragging, true);
    w.bridge->set_string(MainString::dragged_tile_key, key);
  };
}

TEST(MainWindowContent, BothDragPathsReportEveryStepCommitTheDisplacementAndEndTheDrag) {
  HostedWindow w;
  w.bridge->set_machines(three_screens());
  testing::settle();
  std::vector<QVariantList> pressed;
  std::vector<std::string> started;
  std::vector<std::string> steps;
  std::vector<std::tuple<std::string, float, float>> committed;
  start_drag_on_press(w, "device:left", &pressed);
  w.bridge->callbacks.tile_drag_started = [&](const std::string& k) { started.push_back(k); };
  w.bridge->callbacks.layout_pointer_moved = [&](float px, float py) { steps.push_back(fmt::format("{} {}", px, py)); };
  w.bridge->callbacks.tile_drag_moved = [&](const std::string& k, float dx, float dy) {
    steps.push_back(fmt::format("{} {} {}", k, dx, dy));
  };
  w.bridge->callbacks.tile_drag_finished = [&](const std::string& k, float dx, float dy) {
    committed.emplace_back(k, dx, dy);
  };
  const QPointF canvas = w.scene_rect("layout_canvas").topLeft();
  auto at = [&](double x, double y) { return (canvas + QPointF(x, y)).toPoint(); };

  // The canvas's own path: the logic hit-tests the press, the canvas moves
  // the tile with the pointer and commits on release.
  QTest::mousePress(w.window.get(), Qt::LeftButton, {}, at(100, 150));
  testing::settle();
  ASSERT_EQ(pressed.size(), 1u);
  const QRectF content_canvas = w.rect("layout_canvas");
  EXPECT_EQ(pressed[0], (QVariantList{100.0, 150.0, content_canvas.x() + 100, content_canvas.y() + 150, 1}));
  QTest::mouseMove(w.window.get(), at(130, 160));
  testing::settle();
  EXPECT_EQ(rect_in(tile(w, 1), w.item("layout_canvas")).topLeft(), QPointF(90, 145));
  EXPECT_EQ(steps, std::vector<std::string>{"130 160"});
  // The model moving under a held tile (the logic following the drag, a
  // peer's layout) leaves it under the pointer.
  auto rows = three_screens();
  rows[1].x += 30;
  rows[1].y -= 7;
  w.bridge->set_machines(rows);
  testing::settle();
  EXPECT_EQ(rect_in(tile(w, 1), w.item("layout_canvas")).topLeft(), QPointF(90, 145));
  QTest::mouseRelease(w.window.get(), Qt::LeftButton, {}, at(140, 170));
  testing::settle();
  ASSERT_EQ(committed.size(), 1u);
  EXPECT_EQ(committed[0], std::make_tuple(std::string("device:left"), 40.0f, 20.0f));
  EXPECT_FALSE(w.bridge->flag(MainFlag::tile_dragging));
  EXPECT_EQ(w.bridge->length(MainLength::drag_offset_x), 0);

  // The tile's own path, on its part below the canvas (under y 380).
  QTest::mousePress(w.window.get(), Qt::LeftButton, {}, at(320, 420));
  testing::settle();
  EXPECT_EQ(started, std::vector<std::string>{"device:below"});
  EXPECT_EQ(pressed.size(), 1u);
  QTest::mouseMove(w.window.get(), at(310, 410));
  testing::settle();
  EXPECT_EQ(rect_in(tile(w, 2), w.item("layout_canvas")).topLeft(), QPointF(290, 320));
  EXPECT_EQ(steps.back(), "device:below -10 -10");
  QTest::mouseRelease(w.window.get(), Qt::LeftButton, {}, at(305, 405));
  testing::settle();
  ASSERT_EQ(committed.size(), 2u);
  EXPECT_EQ(committed[1], std::make_tuple(std::string("device:below"), -15.0f, -15.0f));
  EXPECT_FALSE(w.bridge->flag(MainFlag::tile_dragging));
}

TEST(MainWindowContent, TheGearOutsideTheCanvasOpensTheDetailsBesideTheTile) {
  HostedWindow w;
  // A screen wholly below the canvas, where its own pointer areas are reached.
  auto rows = three_screens();
  rows[2] = tile_row("device:under", 200, 385, 140, 100);
  w.bridge->set_machines(rows);
  testing::settle();
  int requested = 0;
  w.bridge->callbacks.machine_details_requested = [&] { ++requested; };
  // A running drag of another tile is left as it is by a gear click.
  w.bridge->set_flag(MainFlag::tile_dragging, true);
  w.bridge->set_string(MainString::dragged_tile_key, "device:left");
  testing::settle();
  auto* gear = child(tile(w, 2), "screen_tile_gear");
  ASSERT_NE(gear, nullptr);
  const QPointF c = gear->mapToScene(QPointF(12, 12));
  QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, c.toPoint());
  testing::settle();
  EXPECT_EQ(requested, 1);
  EXPECT_TRUE(w.bridge->flag(MainFlag::machine_details_open));
  EXPECT_EQ(w.bridge->string(MainString::machine_details_key), "device:under");
  const double origin_x = (518 - 24 - 500) * 0.5 + 364;
  const double origin_y = 24 + (624 - 24 - 380) * 0.5;
  EXPECT_EQ(w.bridge->length(MainLength::machine_details_x), origin_x + 200 + 140 + 8);
  EXPECT_EQ(w.bridge->length(MainLength::machine_details_y), origin_y + 385 + 8);
  EXPECT_TRUE(w.bridge->flag(MainFlag::tile_dragging));
  EXPECT_EQ(w.bridge->string(MainString::dragged_tile_key), "device:left");
}

TEST(MainWindowContent, TheTransferBannerLiesWhollyInsideTheSidebarOverNothing) {
  for (int height : {648, 760}) {
    HostedWindow w;
    w.window->resize(882, height + static_cast<int>(w.menu_bar_height()));
    w.bridge->set_flag(MainFlag::status_banner_visible, true);
    w.bridge->set_text(MainText::transfer_progress_text, "photos.zip 12.0 MB / 48.0 MB (25%)");
    testing::settle();
    const QRectF side = w.rect("side_panel");
    const QRectF banner = w.rect("status_banner");
    EXPECT_EQ(banner.size(), QSizeF(328, 54));
    EXPECT_TRUE(side.contains(banner)) << height;
    EXPECT_GE(banner.top(), w.rect("settings_card_shadow").bottom()) << height;
    EXPECT_EQ(color_of(w.item("status_banner")), "#edf5ff");
    EXPECT_EQ(prop(w.item("status_banner_progress"), "text").toString(), "photos.zip 12.0 MB / 48.0 MB (25%)");
    // The footer gives the banner its place while the transfer runs.
    for (const char* footer : {"language_combo", "version_text", "product_text"}) {
      EXPECT_FALSE(w.item(footer)->isVisible()) << footer;
    }
    w.bridge->set_flag(MainFlag::status_banner_visible, false);
    testing::settle();
    EXPECT_EQ(w.count("status_banner"), 0);
    EXPECT_TRUE(w.item("language_combo")->isVisible());
  }
}

TEST(MainWindowContent, ThePermissionNoticeHoldsEveryLineAtItsComputedHeight) {
  for (int lines : {1, 3, 6}) {
    std::vector<std::string> events;
    for (int i = 0; i < lines; ++i) events.push_back("Permission notice: firewall blocks TCP port " + std::to_string(i));
    const auto notice = gui::problem_notice(events);
    ASSERT_TRUE(notice.visible);
    EXPECT_EQ(notice.height, 30 + 18 * lines + 32) << lines;
    HostedWindow w;
    w.bridge->set_text(MainText::permission_notice_text, notice.text);
    w.bridge->set_length(MainLength::permission_notice_height, notice.height);
    w.bridge->set_flag(MainFlag::needs_firewall, notice.firewall);
    w.bridge->set_flag(MainFlag::permission_notice_visible, true);
    testing::settle();
    auto* card = w.item("layout_card");
    auto* n = w.item("permission_notice");
    EXPECT_EQ(rect_in(n, card), QRectF(24, 624 - notice.height - 24, 518 - 48, notice.height)) << lines;
    auto* text = w.item("permission_notice_text");
    EXPECT_EQ(rect_in(text, n), QRectF(16, 12, 518 - 48 - 32, notice.height - 52)) << lines;
    EXPECT_EQ(prop(text, "lineCount").toInt(), lines);
    EXPECT_LE(prop(text, "contentHeight").toDouble(), text->height()) << lines;
    EXPECT_EQ(rect_in(w.item("PermissionLink1"), n), QRectF(16, notice.height - 34, 112, 22)) << lines;
  }
}

TEST(MainWindowContent, PermissionLinksPairUpAndRaiseTheirCallbacks) {
  HostedWindow w;
  std::vector<std::string> raised;
  w.bridge->callbacks.open_accessibility_settings = [&] { raised.push_back("accessibility"); };
  w.bridge->callbacks.open_input_monitoring_settings = [&] { raised.push_back("input monitoring"); };
  w.bridge->callbacks.open_firewall_settings = [&] { raised.push_back("firewall"); };
  w.bridge->set_flag(MainFlag::permission_notice_visible, true);
  w.bridge->set_flag(MainFlag::needs_input_monitoring, true);
  testing::settle();
  EXPECT_EQ(w.rect("PermissionLink3").x() - w.rect("permission_notice").x(), 16);
  w.bridge->set_flag(MainFlag::needs_accessibility, true);
  testing::settle();
  EXPECT_EQ(w.rect("PermissionLink3").x() - w.rect("permission_notice").x(), 100 + 24);
  w.press("PermissionLink4");
  w.press("PermissionLink3");
  w.bridge->set_flag(MainFlag::needs_accessibility, false);
  w.bridge->set_flag(MainFlag::needs_input_monitoring, false);
  w.bridge->set_flag(MainFlag::needs_firewall, true);
  testing::settle();
  w.press("PermissionLink1");
  EXPECT_EQ(raised, (std::vector<std::string>{"accessibility", "input monitoring", "firewall"}));

  // With every problem at once the four links stand side by side.
  for (auto f : {MainFlag::needs_accessibility, MainFlag::needs_input_monitoring, MainFlag::needs_input_device_access})
    w.bridge->set_flag(f, true);
  testing::settle();
  const char* links[] = {"PermissionLink4", "PermissionLink3", "PermissionLink2", "PermissionLink1"};
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(w.rect(links[i]).left(), w.rect(links[i - 1]).right() + 8) << links[i];
  }
}

// The points of the element's box drawn in exactly that colour, in window
// coordinates.
std::vector<QPoint> drawn_in(const HostedWindow& w, const char* name, QColor colour) {
  const QImage shot = w.window->grabWindow();
  const QRect box = w.scene_rect(name).toRect() & shot.rect();
  std::vector<QPoint> found;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (shot.pixelColor(x, y).rgb() == colour.rgb()) found.emplace_back(x, y);
  return found;
}

// The notes' links are drawn in the palette's accent, never in the
// toolkit's own blue, and a click on one opens its target.
void expect_accent_link(const HostedWindow& w, const char* notes, std::vector<std::string>& raised) {
  SCOPED_TRACE(notes);
  EXPECT_TRUE(drawn_in(w, notes, QColor(0, 0, 255)).empty());
  const auto link = drawn_in(w, notes, QColor::fromRgb(gui::theme::accent));
  ASSERT_GT(link.size(), 20u);
  const std::size_t before = raised.size();
  QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, link.front());
  testing::settle();
  ASSERT_EQ(raised.size(), before + 1);
  EXPECT_EQ(raised.back(), "link https://example.test/notes");
  raised.pop_back();
}

TEST(MainWindowContent, UpdateSurfacesShowTheNotesAndRaiseTheirCallbacks) {
  HostedWindow w;
  std::vector<std::string> raised;
  w.bridge->callbacks.open_update_link = [&] { raised.push_back("open update"); };
  w.bridge->callbacks.update_prompt_dismissed = [&] { raised.push_back("dismissed"); };
  w.bridge->callbacks.open_link = [&](const std::string& link) { raised.push_back("link " + link); };
  w.bridge->set_string(MainString::release_notes, "**Faster** copies. [Details](https://example.test/notes)");
  w.bridge->set_flag(MainFlag::update_notice_pending, true);
  testing::settle();

  // A mandatory offer: the notice covers the layout card.
  ASSERT_EQ(w.count("update_notice"), 1);
  auto* card = w.item("layout_card");
  EXPECT_EQ(rect_in(w.item("update_notice"), card), QRectF(0, 0, 518, 624));
  auto* notes = w.item("update_notice_notes");
  EXPECT_EQ(rect_in(notes, card), QRectF(34, 34, 518 - 68, 624 - 112));
  EXPECT_EQ(prop(notes, "textFormat").toInt(), Qt::RichText);
  expect_accent_link(w, "update_notice_notes", raised);
  EXPECT_EQ(rect_in(w.item("UpdateNoticeButton1"), card), QRectF(518 - 82 - 72, 624 - 58, 82 + 44, 34));
  w.press("UpdateNoticeButton1");

  // An optional one: the panel above the card, which moves down.
  w.bridge->set_flag(MainFlag::update_panel_open, true);
  testing::settle();
  EXPECT_EQ(w.count("update_notice"), 0);
  EXPECT_EQ(w.rect("update_panel"), QRectF(352, 12, 518, 100));
  EXPECT_EQ(rect_in(w.item("UpdateNotesText"), w.item("update_panel")), QRectF(24, 18, 518 - 76, 64));
  EXPECT_EQ(rect_in(w.item("UpdatePanelButton"), w.item("update_panel")), QRectF(518 - 42, 12, 28, 28));
  EXPECT_FALSE(w.rect("update_panel").intersects(w.rect("layout_card")));
  expect_accent_link(w, "UpdateNotesText", raised);
  w.bridge->set_flag(MainFlag::update_notice_pending, false);
  testing::settle();
  EXPECT_EQ(w.count("UpdateNotesText"), 0);
  w.press("UpdatePanelButton");
  EXPECT_EQ(raised, (std::vector<std::string>{"open update", "dismissed"}));
}

// The notes come from a server: markup the logic let through is shown as
// the text it is, never read as HTML (an image would be fetched).
TEST(MainWindowContent, MarkupInTheNotesStaysText) {
  HostedWindow w;
  w.bridge->set_string(MainString::release_notes, "<img src=\"https://example.test/x.png\"> <b>bold</b>");
  w.bridge->set_flag(MainFlag::update_notice_pending, true);
  testing::settle();
  const QString rich = prop(w.item("update_notice_notes"), "text").toString();
  EXPECT_TRUE(rich.contains("&lt;img src=&quot;https://example.test/x.png&quot;&gt; &lt;b&gt;bold&lt;/b&gt;"))
      << rich.toStdString();
  EXPECT_FALSE(rich.contains("<img")) << rich.toStdString();
  EXPECT_FALSE(rich.contains("<b>")) << rich.toStdString();
}

}  // namespace
}  // namespace pondrel::gui_qt
