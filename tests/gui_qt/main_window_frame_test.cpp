// The main window's frame: its size rules, the layout values derived from
// the window size, the conditional children, and presses while pop-ups or
// dialogs are open.
#include <QFont>
#include <QQmlProperty>
#include <functional>

#include "gui/display.hpp"
#include "gui/language.hpp"
#include "gui_qt/qt_host.hpp"

namespace pondrel::gui_qt {
namespace {

using gui::MainFlag;
using gui::MainLength;
using gui::MainString;
using gui::MainText;
using testing::HostedWindow;

TEST(MainWindowFrame, OpensAtItsMinimumWithTheCardsWhereTheFormulasPutThem) {
  HostedWindow w;
  EXPECT_EQ(w.window->width(), 882);
  // The in-window menu bar sits above a content area of the designed size.
  const int bar = static_cast<int>(w.menu_bar_height());
  EXPECT_GT(bar, 0);
  EXPECT_EQ(w.window->height(), 648 + bar);
  EXPECT_EQ(w.window->minimumSize(), QSize(882, 648 + bar));
  EXPECT_EQ(w.rect("content"), QRectF(0, 0, 882, 648));
  EXPECT_EQ(w.rect("side_panel"), QRectF(12, 12, 328, 624));
  EXPECT_EQ(w.rect("layout_card"), QRectF(352, 12, 518, 624));
  EXPECT_EQ(w.rect("layout_card_shadow"), QRectF(352, 20, 518, 616));
  EXPECT_EQ(w.rect("layout_view"), QRectF(364, 24, 494, 600));
  // The canvas is wider than the view: it hangs 3 pixels out on each side.
  EXPECT_EQ(w.rect("layout_canvas"), QRectF(361, 134, 500, 380));
  EXPECT_EQ(w.rect("device_card"), QRectF(12, 58, 328, 218));
  EXPECT_EQ(w.rect("share_input_button"), QRectF(12, 288, 96, 40));
  EXPECT_EQ(w.rect("minimize_button"), QRectF(120, 288, 96, 40));
  EXPECT_EQ(w.rect("settings_card"), QRectF(12, 351, 328, 224));
  EXPECT_EQ(w.rect("language_combo"), QRectF(12, 598, 132, 32));
  EXPECT_EQ(w.rect("version_text"), QRectF(156, 608, 80, 18));
  EXPECT_EQ(w.rect("recent_connections_button"), QRectF(352 + 518 - 20 - 82, 32, 82, 30));
}

TEST(MainWindowFrame, ALargerWindowWidensTheLayoutCardOnly) {
  HostedWindow w;
  w.window->resize(1100, 700 + static_cast<int>(w.menu_bar_height()));
  testing::settle();
  EXPECT_EQ(w.rect("side_panel"), QRectF(12, 12, 328, 676));
  EXPECT_EQ(w.rect("layout_card"), QRectF(352, 12, 736, 676));
  EXPECT_EQ(w.rect("layout_canvas").size(), QSizeF(500, 380));
}

TEST(MainWindowFrame, TheUpdatePanelPushesTheLayoutCardDown) {
  HostedWindow w;
  w.bridge->set_flag(MainFlag::update_panel_open, true);
  testing::settle();
  EXPECT_EQ(w.rect("layout_card"), QRectF(352, 124, 518, 512));
  EXPECT_EQ(w.rect("layout_card_shadow"), QRectF(352, 132, 518, 504));
  EXPECT_EQ(w.count("update_panel"), 1);
  w.bridge->set_flag(MainFlag::update_panel_open, false);
  testing::settle();
  EXPECT_EQ(w.rect("layout_card"), QRectF(352, 12, 518, 624));
  EXPECT_EQ(w.count("update_panel"), 0);
}

TEST(MainWindowFrame, ConditionalChildrenFollowTheirConditions) {
  struct Case {
    const char* child;
    std::vector<MainFlag> set;
    int expected;
  };
  const Case cases[] = {
      {"status_banner", {}, 0},
      {"status_banner", {MainFlag::status_banner_visible}, 1},
      {"permission_notice", {MainFlag::permission_notice_visible}, 1},
      {"update_notice", {MainFlag::update_notice_pending}, 1},
      // The open panel already shows the update; the notice waits for it to close.
      {"update_notice", {MainFlag::update_notice_pending, MainFlag::update_panel_open}, 0},
      {"popup_click_shield", {}, 0},
      {"popup_click_shield", {MainFlag::settings_window_open}, 1},
      {"popup_click_shield", {MainFlag::recent_connections_open}, 1},
  };
  for (const auto& c : cases) {
    HostedWindow w;
    for (auto f : c.set) w.bridge->set_flag(f, true);
    testing::settle();
    EXPECT_EQ(w.count(c.child), c.expected) << c.child << " with " << c.set.size() << " flags";
  }
}

TEST(MainWindowFrame, TheRecentButtonIsOutOfReachWhileAnUpdateIsOnOffer) {
  HostedWindow w;
  int opened = 0;
  w.bridge->callbacks.recent_connections_requested = [&] { ++opened; };
  w.press("recent_connections_button");
  EXPECT_EQ(opened, 1);
  w.bridge->set_flag(MainFlag::update_notice_pending, true);
  testing::settle();
  EXPECT_TRUE(w.item("recent_button_holder")->clip());
  QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, QPoint(352 + 518 - 20 - 41, 32 + 15 + static_cast<int>(w.menu_bar_height())));
  testing::settle();
  EXPECT_EQ(opened, 1);
  w.bridge->set_flag(MainFlag::update_notice_pending, false);
  testing::settle();
  w.press("recent_connections_button");
  EXPECT_EQ(opened, 2);
}

TEST(MainWindowFrame, TheRecentButtonGivesItsWindowAFallbackPlaceBelowItAndOpensIt) {
  // Where the system reports no pointer the window opens 4 below the
  // button's left edge, in the content's coordinates.
  struct Case {
    int width;
    double button_width;
    bool panel_open;
    double panel_height;
    double x, y;
  };
  const Case cases[] = {
      {882, 82, false, 100, 352 + 518 - 20 - 82, 66},
      {882, 82, true, 100, 352 + 518 - 20 - 82, 100 + 78},
      {1100, 120, true, 160, 352 + 736 - 20 - 120, 160 + 78},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    HostedWindow w;
    w.window->resize(c.width, 648 + static_cast<int>(w.menu_bar_height()));
    w.bridge->set_length(MainLength::recent_connections_button_width, c.button_width);
    w.bridge->set_length(MainLength::update_panel_height, c.panel_height);
    w.bridge->set_flag(MainFlag::update_panel_open, c.panel_open);
    testing::settle();
    std::vector<std::string> raised;
    w.bridge->callbacks.popups_dismissed = [&] { raised.push_back("dismissed"); };
    // The handler places the window from the values the button set first.
    w.bridge->callbacks.recent_connections_requested = [&] {
      raised.push_back("recent at " + std::to_string(static_cast<int>(w.bridge->length(MainLength::child_window_x))) +
                       "," + std::to_string(static_cast<int>(w.bridge->length(MainLength::child_window_y))));
    };
    w.press("recent_connections_button");
    EXPECT_EQ(raised, (std::vector<std::string>{"dismissed", "recent at " + std::to_string(static_cast<int>(c.x)) +
                                                                 "," + std::to_string(static_cast<int>(c.y))}));
    EXPECT_TRUE(w.bridge->flag(MainFlag::recent_connections_open));
    EXPECT_FALSE(w.bridge->flag(MainFlag::machine_details_open));
    EXPECT_FALSE(w.bridge->flag(MainFlag::manual_connect_open));
  }
}

TEST(MainWindowFrame, PressesDismissPopupsUnlessADialogIsModal) {
  struct Case {
    const char* where;  // the layout card (shield) or the window background
    Qt::MouseButton button;
    std::vector<MainFlag> open;
    int dismissed;
    bool popups_left_open;
  };
  const Case cases[] = {
      {"layout_card", Qt::RightButton, {MainFlag::recent_connections_open}, 1, false},
      {"layout_card", Qt::LeftButton, {MainFlag::machine_details_open}, 1, false},
      {"layout_card", Qt::MiddleButton, {MainFlag::recent_connections_open}, 0, true},
      {"layout_card", Qt::LeftButton, {MainFlag::machine_details_open, MainFlag::settings_window_open}, 0, true},
      {"backdrop", Qt::RightButton, {MainFlag::recent_connections_open}, 1, false},
      {"backdrop", Qt::LeftButton, {MainFlag::recent_connections_open, MainFlag::manual_connect_open}, 0, true},
  };
  for (const auto& c : cases) {
    HostedWindow w;
    int dismissed = 0;
    w.bridge->callbacks.popups_dismissed = [&] { ++dismissed; };
    for (auto f : c.open) w.bridge->set_flag(f, true);
    testing::settle();
    // The window background is only reachable to the right of the sidebar,
    // between it and the layout card.
    const QPoint at = std::string(c.where) == "backdrop" ? QPoint(346, 300) : w.scene_rect("layout_card").center().toPoint();
    QTest::mouseClick(w.window.get(), c.button, {}, at);
    testing::settle();
    EXPECT_EQ(dismissed, c.dismissed) << c.where << " button " << c.button;
    const bool still_open = w.bridge->flag(MainFlag::recent_connections_open) || w.bridge->flag(MainFlag::machine_details_open);
    EXPECT_EQ(still_open, c.popups_left_open) << c.where << " button " << c.button;
  }
}

TEST(MainWindowFrame, TilesFollowTheMachinesModelWhileTheGridStays) {
  HostedWindow w;
  EXPECT_EQ(w.count("screen_tile"), 0);
  EXPECT_EQ(w.count("layout_grid_line_a"), 13);
  EXPECT_EQ(w.count("layout_grid_line_b"), 12);
  gui::ScreenTileRow a, b;
  a.identity_key = "local";
  a.label = "Desk";
  b.identity_key = "peer:1";
  b.label = "Laptop";
  b.remote = true;
  w.bridge->set_machines({a, b});
  testing::settle();
  ASSERT_EQ(w.count("screen_tile"), 2);
  auto* first = w.all("screen_tile").at(0);
  // A refresh that changes a row keeps its tile (a drag in progress survives).
  b.state_text = "Online";
  w.bridge->set_machines({a, b});
  testing::settle();
  EXPECT_EQ(w.all("screen_tile").at(0), first);
  w.bridge->set_machines({a});
  testing::settle();
  EXPECT_EQ(w.count("screen_tile"), 1);
}

TEST(MainWindowFrame, TextsShowTheDefaultsUntilALanguageIsApplied) {
  HostedWindow w;
  auto shown = [&](const char* name) { return QQmlProperty::read(w.item(name), "text").toString().toStdString(); };
  EXPECT_EQ(w.window->title().toStdString(), "Pondrel");
  EXPECT_EQ(shown("heading_text"), "Pondrel");
  EXPECT_EQ(w.bridge->text(MainText::menu_sharing_text), "Sharing");
  EXPECT_EQ(shown("connected_count_value"), "0 connected");
  EXPECT_EQ(shown("status_pill_text"), "Starting...");
  gui::apply_language(*w.bridge, config::UiLanguage::English);
  testing::settle();
  EXPECT_EQ(w.window->title().toStdString(), "Pondrel Input Share");
  EXPECT_EQ(w.bridge->text(MainText::menu_sharing_text), "Share");
  gui::apply_language(*w.bridge, config::UiLanguage::German);
  testing::settle();
  EXPECT_EQ(shown("share_input_button_label"), w.bridge->text(MainText::share_input_text));
  EXPECT_NE(shown("settings_title"), "Settings");
  // The empty share-name field says what goes in it, in the window's language.
  EXPECT_EQ(QQmlProperty::read(w.item("share_name_edit"), "placeholderText").toString().toStdString(),
            w.bridge->text(MainText::share_name_text));
  EXPECT_FALSE(w.bridge->text(MainText::share_name_text).empty());
}

// Every text, field, menu and button label of the window takes its default
// family, the children that come and go with their conditions included;
// with none set, the toolkit's default.
TEST(MainWindowFrame, EveryTextTakesTheWindowsFontFamily) {
  for (const std::string family : {"DejaVu Serif", ""}) {
    SCOPED_TRACE(family);
    HostedWindow w;
    const std::string expected = family.empty() ? QGuiApplication::font().family().toStdString() : family;
    w.bridge->set_string(MainString::default_font_family, family);
    gui::ScreenTileRow local;
    local.identity_key = "local";
    local.current = true;
    local.width = 120;
    local.height = 110;
    gui::ScreenTileRow peer = local;
    peer.identity_key = "device:peer";
    peer.current = false;
    peer.source = true;
    peer.remote = true;
    peer.x = 130;
    w.bridge->set_machines({local, peer});
    w.bridge->set_string(MainString::release_notes, "Notes with a [link](https://example.test/notes)");
    for (MainFlag f : {MainFlag::status_banner_visible, MainFlag::permission_notice_visible,
                       MainFlag::needs_accessibility, MainFlag::needs_input_monitoring,
                       MainFlag::needs_input_device_access, MainFlag::needs_firewall, MainFlag::update_notice_pending})
      w.bridge->set_flag(f, true);
    auto check_all = [&](const char* state) {
      testing::settle();
      int checked = 0;
      std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        const QVariant font = item->property("font");
        if (font.isValid()) {
          ++checked;
          EXPECT_EQ(font.value<QFont>().family().toStdString(), expected)
              << state << ": " << item->metaObject()->className() << " " << item->objectName().toStdString();
        }
        for (QQuickItem* child : item->childItems()) visit(child);
      };
      visit(w.window->contentItem());
      EXPECT_GT(checked, 40) << state;
    };
    check_all("notice");
    w.bridge->set_flag(MainFlag::update_panel_open, true);
    check_all("panel");
  }
}

TEST(MainWindowFrame, AStatusMessageTheWidestPillCutsShowsWholeOnHover) {
  HostedWindow w;
  ASSERT_NE(w.item("status_pill"), nullptr);
  QObject* tip = w.item("status_pill")->findChild<QObject*>("status_pill_tooltip");
  ASSERT_NE(tip, nullptr);
  const QPoint on_pill = w.scene_rect("status_pill").center().toPoint();
  struct Case {
    const char* message;
    bool cut;
  };
  const Case cases[] = {
      {"Update check failed: all update URLs failed: https://updates.example/update/update.json: timed out", true},
      {"Stopped", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    gui::set_status_message(*w.bridge, c.message, false);
    testing::settle();
    QTest::mouseMove(w.window.get(), on_pill);
    testing::settle();
    EXPECT_EQ(QQmlProperty::read(w.item("status_pill_text"), "truncated").toBool(), c.cut);
    EXPECT_EQ(tip->property("visible").toBool(), c.cut);
    EXPECT_EQ(tip->property("text").toString().toStdString(), c.message);
    QTest::mouseMove(w.window.get(), QPoint(2, w.window->height() - 2));
    testing::settle();
    EXPECT_FALSE(tip->property("visible").toBool()) << "gone when the pointer leaves";
  }
}

TEST(MainWindowFrame, SidebarControlsRaiseTheirCallbacks) {
  HostedWindow w;
  std::vector<std::string> raised;
  w.bridge->callbacks.sharing_toggle_requested = [&] { raised.push_back("sharing"); };
  w.bridge->callbacks.minimize_requested = [&] { raised.push_back("minimize"); };
  w.bridge->callbacks.manual_connect_requested = [&] { raised.push_back("manual"); };
  w.bridge->callbacks.gui_autostart_changed = [&](bool on) { raised.push_back(on ? "login on" : "login off"); };
  w.press("share_input_button");
  w.press("minimize_button");
  w.press("manual_connect_button");
  w.press("run_at_login_box");
  EXPECT_EQ(raised, (std::vector<std::string>{"sharing", "minimize", "manual", "login on"}));
}

TEST(MainWindowFrame, TheCloseButtonAsksTheHandler) {
  HostedWindow w;
  int asked = 0;
  w.bridge->callbacks.close_requested = [&] {
    ++asked;
    return true;
  };
  w.window->close();
  testing::settle();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(w.window->isVisible());
}

}  // namespace
}  // namespace pondrel::gui_qt
