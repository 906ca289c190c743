// The bridge as the logic and the QML see it: every view property exists
// by its own name with its default, and invoke() reaches each callback with
// its arguments converted, or not at all.
#include <QStringList>

#include "gui_qt/qt_host.hpp"

namespace pondrel::gui_qt {
namespace {

using gui::MainFlag;
using gui::MainLength;
using gui::MainString;
using gui::MainText;

TEST(MainWindowBridge, EveryViewPropertyIsInTheMapAndReadsBack) {
  testing::ensure_app();
  MainWindowBridge bridge;
  for (std::size_t i = 0; i < gui::kMainTextCount; ++i) {
    EXPECT_TRUE(bridge.contains(QString::fromStdString(std::string(gui::main_text_name(static_cast<MainText>(i))))));
  }
  for (std::size_t i = 0; i < gui::kMainFlagCount; ++i) {
    const auto p = static_cast<MainFlag>(i);
    EXPECT_FALSE(bridge.flag(p));
    bridge.set_flag(p, true);
    EXPECT_TRUE(bridge.flag(p)) << gui::main_flag_name(p);
  }
  for (std::size_t i = 0; i < gui::kMainStringCount; ++i) {
    const auto p = static_cast<MainString>(i);
    bridge.set_string(p, "值 " + std::to_string(i));
    EXPECT_EQ(bridge.string(p), "值 " + std::to_string(i));
  }
  EXPECT_EQ(bridge.length(MainLength::status_chip_width), 88);
  EXPECT_EQ(bridge.length(MainLength::update_panel_height), 100);
  EXPECT_EQ(bridge.length(MainLength::drag_offset_x), 0);
  EXPECT_EQ(bridge.text(MainText::running_text), "Running");
  EXPECT_EQ(bridge.text(MainText::official_website_text), "");
  bridge.set_language_options({"English", "Deutsch"});
  bridge.set_language_index(1);
  EXPECT_EQ(bridge.value("language_options").toStringList(), (QStringList{"English", "Deutsch"}));
  EXPECT_EQ(bridge.language_index(), 1);
}

TEST(MainWindowBridge, KnowsEveryCallbackOfTheView) {
  const auto names = bridge_callback_names();
  ASSERT_EQ(names.size(), gui::kMainCallbackNames.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], gui::kMainCallbackNames[i]);
}

TEST(MainWindowBridge, InvokeConvertsArgumentsOrRefusesThem) {
  testing::ensure_app();
  MainWindowBridge bridge;
  std::vector<std::string> got;
  bridge.callbacks.settings_submitted = [&](const std::string& a, const std::string& b) { got.push_back(a + "|" + b); };
  bridge.callbacks.layout_and_sharing_applied = [&](const std::string& k, bool on) { got.push_back(k + (on ? "+" : "-")); };
  bridge.callbacks.layout_canvas_pressed = [&](float x, float y, float, float, int kind) {
    got.push_back(std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) + "," + std::to_string(kind));
  };
  bridge.invoke("settings_submitted", {"studio", "secret"});
  bridge.invoke("settings_submitted", {"only one"});
  bridge.invoke("layout_and_sharing_applied", {"peer:1", true});
  bridge.invoke("layout_and_sharing_applied", {"peer:1", "yes"});
  bridge.invoke("layout_canvas_pressed", {10.5, 20, 0, 0, 2});
  bridge.invoke("no_such_callback", {});
  bridge.invoke("about_requested", {});  // no handler: nothing happens
  EXPECT_EQ(got, (std::vector<std::string>{"studio|secret", "peer:1+", "10,20,2"}));
}

}  // namespace
}  // namespace pondrel::gui_qt
