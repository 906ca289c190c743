// The bridge as the logic and the QML see it: every view property is a
// typed Qt property by its own name with its default, QML may write all
// but the texts, a property signals only a real change, and what QML calls
// reaches the logic's handler by the callback table, in the logic's types.
#include <QMetaProperty>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QStringList>

#include <fmt/format.h>

#include "gui_qt/qt_host.hpp"

namespace pondrel::gui_qt {
namespace {

using gui::MainFlag;
using gui::MainLength;
using gui::MainString;
using gui::MainText;

QMetaProperty property_of(const QObject& o, std::string_view name) {
  const QMetaObject* meta = o.metaObject();
  return meta->property(meta->indexOfProperty(std::string(name).c_str()));
}

TEST(MainWindowBridge, EveryViewPropertyIsTypedAndOnlyTextsAreReadOnly) {
  testing::ensure_app();
  MainWindowBridge bridge;
  struct Kind {
    const char* what;
    std::size_t count;
    std::string_view (*name)(std::size_t);
    QMetaType::Type type;
    bool writable;
  };
  const Kind kinds[] = {
      {"text", gui::kMainTextCount, [](std::size_t i) { return gui::main_text_name(static_cast<MainText>(i)); },
       QMetaType::QString, false},
      {"string", gui::kMainStringCount,
       [](std::size_t i) { return gui::main_string_name(static_cast<MainString>(i)); }, QMetaType::QString, true},
      {"flag", gui::kMainFlagCount, [](std::size_t i) { return gui::main_flag_name(static_cast<MainFlag>(i)); },
       QMetaType::Bool, true},
      {"length", gui::kMainLengthCount,
       [](std::size_t i) { return gui::main_length_name(static_cast<MainLength>(i)); }, QMetaType::Double, true},
  };
  for (const Kind& k : kinds) {
    for (std::size_t i = 0; i < k.count; ++i) {
      const auto name = k.name(i);
      const QMetaProperty p = property_of(bridge, name);
      ASSERT_TRUE(p.isValid()) << k.what << " " << name;
      EXPECT_EQ(p.metaType().id(), k.type) << name;
      EXPECT_EQ(p.isWritable(), k.writable) << name;
      EXPECT_TRUE(p.hasNotifySignal()) << name;
    }
  }
  EXPECT_EQ(bridge.length(MainLength::status_chip_width), 88);
  EXPECT_EQ(bridge.length(MainLength::update_panel_height), 100);
  EXPECT_EQ(bridge.length(MainLength::drag_offset_x), 0);
  EXPECT_EQ(bridge.text(MainText::running_text), "Running");
  EXPECT_EQ(bridge.property("running_text").toString(), "Running");
  EXPECT_EQ(bridge.text(MainText::official_website_text), "");
  EXPECT_FALSE(bridge.setProperty("running_text", "Läuft")) << "the window never writes a text";
}

TEST(MainWindowBridge, WritesFromEitherSideReadBackOnTheOther) {
  testing::ensure_app();
  MainWindowBridge bridge;
  for (std::size_t i = 0; i < gui::kMainStringCount; ++i) {
    const auto p = static_cast<MainString>(i);
    bridge.set_string(p, "值 " + std::to_string(i));
    EXPECT_EQ(bridge.property(std::string(gui::main_string_name(p)).c_str()).toString().toStdString(),
              "值 " + std::to_string(i));
  }
  for (std::size_t i = 0; i < gui::kMainFlagCount; ++i) {
    const auto p = static_cast<MainFlag>(i);
    EXPECT_FALSE(bridge.flag(p));
    ASSERT_TRUE(bridge.setProperty(std::string(gui::main_flag_name(p)).c_str(), true));
    EXPECT_TRUE(bridge.flag(p)) << gui::main_flag_name(p);
  }
  ASSERT_TRUE(bridge.setProperty("drag_offset_x", 12.5));
  EXPECT_EQ(bridge.length(MainLength::drag_offset_x), 12.5);
  ASSERT_TRUE(bridge.setProperty("machine_details_key", "Peer(10.0.0.2:19877)"));
  EXPECT_EQ(bridge.string(MainString::machine_details_key), "Peer(10.0.0.2:19877)");
  bridge.set_language_options({"English", "Deutsch"});
  bridge.set_language_index(1);
  EXPECT_EQ(bridge.property("language_options").toStringList(), (QStringList{"English", "Deutsch"}));
  EXPECT_EQ(bridge.property("language_selector_index").toInt(), 1);
  EXPECT_EQ(bridge.language_index(), 1);
}

// The status refresh writes most values unchanged three times a second;
// each write that changes nothing must not re-run the bindings.
TEST(MainWindowBridge, APropertySignalsOnlyARealChange) {
  testing::ensure_app();
  MainWindowBridge bridge;
  QSignalSpy text(&bridge, &MainWindowBridge::connected_count_text_changed);
  QSignalSpy flag(&bridge, &MainWindowBridge::tile_dragging_changed);
  QSignalSpy length(&bridge, &MainWindowBridge::drag_offset_y_changed);
  QSignalSpy languages(&bridge, &MainWindowBridge::language_options_changed);
  for (int i = 0; i < 3; ++i) {
    bridge.set_text(MainText::connected_count_text, "2 connected");
    bridge.set_flag(MainFlag::tile_dragging, true);
    bridge.setProperty("drag_offset_y", 4.0);
    bridge.set_language_options({"English"});
  }
  bridge.set_flag(MainFlag::tile_dragging, false);
  EXPECT_EQ(text.count(), 1);
  EXPECT_EQ(flag.count(), 2);
  EXPECT_EQ(length.count(), 1);
  EXPECT_EQ(languages.count(), 1);
}

// The calls the QML makes, made by QML, each reaching the handler the
// callback table names (two of them named otherwise in the logic) with
// the values converted to the logic's types.
constexpr const char* kCaller = R"(
import QtQuick
Item {
    required property QtObject app
    Component.onCompleted: {
        app.settings_submitted("studio", "秘密")
        app.layout_and_sharing_applied("peer:1", true)
        app.layout_canvas_pressed(10.5, 20, 374.5, 164, 2)
        app.layout_canvas_dragged(14.5, 26)
        app.tile_drag_moved("device:left", 30, -11.5)
        app.tile_drag_committed("device:left", 30.25, -12)
        app.input_device_sharing_toggled("dev-b", "kb-1", false)
        app.gui_autostart_changed(true)
        app.about_requested()
    }
}
)";

TEST(MainWindowBridge, WhatQmlCallsReachesTheLogicsHandlerByTheTable) {
  testing::ensure_app();
  QQmlEngine engine;
  const QmlWarnings warnings(engine);
  MainWindowBridge bridge;
  std::vector<std::string> got;
  auto& c = bridge.callbacks;
  c.settings_submitted = [&](const std::string& a, const std::string& b) { got.push_back(a + "|" + b); };
  c.layout_and_sharing_applied = [&](const std::string& k, bool on) { got.push_back(k + (on ? " on" : " off")); };
  c.screen_tile_clicked = [&](float px, float py, float wx, float wy, int kind) {
    got.push_back(fmt::format("pressed {} {} {} {} {}", px, py, wx, wy, kind));
  };
  c.layout_pointer_moved = [&](float px, float py) { got.push_back(fmt::format("dragged to {} {}", px, py)); };
  c.tile_drag_moved = [&](const std::string& k, float dx, float dy) {
    got.push_back(fmt::format("moved {} {} {}", k, dx, dy));
  };
  c.tile_drag_finished = [&](const std::string& k, float dx, float dy) {
    got.push_back(fmt::format("dropped {} {} {}", k, dx, dy));
  };
  c.input_device_sharing_toggled = [&](const std::string& owner, const std::string& input, bool shared) {
    got.push_back(owner + "/" + input + (shared ? " shared" : " kept"));
  };
  // gui_autostart_changed and about_requested have no handler: nothing happens.
  QQmlComponent component(&engine);
  component.setData(kCaller, QUrl("caller.qml"));
  std::unique_ptr<QObject> caller(component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(&bridge)}}));
  ASSERT_TRUE(caller) << component.errorString().toStdString();
  EXPECT_EQ(got, (std::vector<std::string>{"studio|秘密", "peer:1 on", "pressed 10.5 20 374.5 164 2",
                                           "dragged to 14.5 26", "moved device:left 30 -11.5",
                                           "dropped device:left 30.25 -12", "dev-b/kb-1 kept"}));
  testing::expect_no_qml_warnings(warnings);
}

}  // namespace
}  // namespace pondrel::gui_qt
