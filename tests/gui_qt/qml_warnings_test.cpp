// A slip in the contract between the QML and the bridge is a QML warning,
// and a warning fails whatever hosted the QML: a name the bridge lacks read
// in a binding, a call to a function it lacks or without its arguments, a
// write to a property it lacks or to a text it keeps to itself.
#include <gtest/gtest-spi.h>

#include <QQmlComponent>

#include "gui_qt/qt_host.hpp"

namespace pondrel::gui_qt {
namespace {

// Builds the snippet as a component whose `app` is the bridge, and gives
// what the engine warned of.
QStringList warnings_of(const char* body) {
  testing::ensure_app();
  QQmlEngine engine;
  const QmlWarnings warnings(engine);
  MainWindowBridge bridge;
  adopt_bridge(engine, bridge);
  QQmlComponent component(&engine);
  component.setData(QByteArray("import QtQuick\nItem {\n    required property QtObject app\n") + body + "\n}\n",
                    QUrl("snippet.qml"));
  std::unique_ptr<QObject> made(component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(&bridge)}}));
  if (!made) ADD_FAILURE() << component.errorString().toStdString();
  testing::settle();
  return warnings.seen();
}

TEST(QmlWarnings, EverySlipInTheContractIsAWarningWithItsPlace) {
  struct Case {
    const char* what;
    const char* body;
    const char* expected;  // a part of the warning; null for none
  };
  const Case cases[] = {
      {"a misspelled text in a binding", "    property string title: app.windw_title_text",
       "snippet.qml:4:5: Unable to assign [undefined] to QString"},
      {"a misspelled flag in a binding", "    visible: app.core_runing", "Unable to assign [undefined] to bool"},
      {"a misspelled call", "    Component.onCompleted: app.popups_dismised()",
       "snippet.qml:4: TypeError: Property 'popups_dismised'"},
      {"a call without its argument", "    Component.onCompleted: app.open_link()",
       "snippet.qml:4: Error: Insufficient arguments"},
      {"a write to a property the bridge lacks", "    Component.onCompleted: app.tile_draging = true",
       "snippet.qml:4: Error: Cannot assign to non-existent property \"tile_draging\""},
      {"a write to a text", "    Component.onCompleted: app.running_text = \"x\"",
       "snippet.qml:4: TypeError: Cannot assign to read-only property \"running_text\""},
      {"the contract kept", "    property string title: app.window_title_text\n"
                            "    Component.onCompleted: { app.tile_dragging = true; app.popups_dismissed() }",
       nullptr},
  };
  for (const Case& c : cases) {
    const QStringList seen = warnings_of(c.body);
    if (c.expected == nullptr) {
      EXPECT_EQ(seen, QStringList{}) << c.what;
      continue;
    }
    ASSERT_EQ(seen.size(), 1) << c.what << ": " << seen.join(" | ").toStdString();
    EXPECT_TRUE(seen.front().contains(QString::fromUtf8(c.expected))) << c.what << ": " << seen.front().toStdString();
  }
}

// The main window's host with one more component in its engine, whose
// binding reads a flag the bridge lacks.
void host_the_window_beside_a_faulty_component() {
  testing::HostedWindow w;
  QQmlComponent faulty(w.engine.get());
  faulty.setData("import QtQuick\nItem { required property QtObject app; visible: app.core_runing }\n",
                 QUrl("faulty.qml"));
  const QVariantMap app{{"app", QVariant::fromValue<QObject*>(w.bridge.get())}};
  std::unique_ptr<QObject> made(faulty.createWithInitialProperties(app));
  EXPECT_TRUE(made);
}

// The hosts every window test uses: a window whose QML warns fails the test
// although all its own checks pass.
TEST(QmlWarnings, AWarningFailsTheTestThatHostedTheWindow) {
  EXPECT_NONFATAL_FAILURE(host_the_window_beside_a_faulty_component(), "QML warning: faulty.qml:2:");
}

}  // namespace
}  // namespace pondrel::gui_qt
