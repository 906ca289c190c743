#pragma once
// The small host the Qt tests share: one offscreen application per test
// program (software renderer), and a main window built from the compiled
// QML around a fresh bridge, with helpers that find named elements and
// read their geometry in window coordinates. Every QML warning the
// window's engine gives fails the test that hosted it.
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QTest>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "gui_qt/main_window_bridge.hpp"
#include "gui_qt/main_window_qt.hpp"
#include "gui_qt/qml_warnings.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::gui_qt::testing {

inline void ensure_app() {
  if (QGuiApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  // Without a runtime folder of the session Qt makes runtime-<user> in the
  // temporary folder and leaves it there; this one goes at the program's end.
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    static const pondrel::testing::TempDir runtime("pondrel-qt-runtime");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
  }
  static int argc = 1;
  static char name[] = "gui_qt_test";
  static char* argv[] = {name, nullptr};
  // Lives to the end of the program: QML types and fonts outlive any test.
  new QGuiApplication(argc, argv);
}

// Lets bindings, loaders and deferred deletions run their course.
inline void settle() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Items of the visual tree below root with the name, in tree order.
inline void collect_named(QQuickItem* root, const QString& name, QList<QQuickItem*>& out) {
  if (root->objectName() == name) out.append(root);
  for (auto* child : root->childItems()) collect_named(child, name, out);
}

// Fails the running test once for every warning the engine gave.
inline void expect_no_qml_warnings(const QmlWarnings& warnings) {
  for (const QString& w : warnings.seen()) ADD_FAILURE() << "QML warning: " << w.toStdString();
}

struct HostedWindow {
  HostedWindow() {
    ensure_app();
    engine = std::make_unique<QQmlEngine>();
    warnings = std::make_unique<QmlWarnings>(*engine);
    bridge = std::make_unique<MainWindowBridge>();
    auto made = create_main_window(*engine, *bridge);
    if (!made) {
      std::fprintf(stderr, "%s\n", made.error().text.c_str());
      ADD_FAILURE() << made.error().text;
      return;
    }
    window.reset(*made);
    window->show();
    settle();
  }
  // The window goes first, so what it warns of on its way out counts too.
  ~HostedWindow() {
    window.reset();
    settle();
    expect_no_qml_warnings(*warnings);
  }
  HostedWindow(const HostedWindow&) = delete;
  HostedWindow& operator=(const HostedWindow&) = delete;

  QList<QQuickItem*> all(const char* name) const {
    QList<QQuickItem*> found;
    collect_named(window->contentItem(), QString::fromLatin1(name), found);
    return found;
  }
  QQuickItem* item(const char* name) const {
    auto found = all(name);
    if (found.isEmpty()) {
      ADD_FAILURE() << "no element named " << name;
      return nullptr;
    }
    return found.front();
  }
  int count(const char* name) const { return static_cast<int>(all(name).size()); }
  // x, y, width, height in window coordinates.
  QRectF scene_rect(const char* name) const {
    auto* i = item(name);
    if (!i) return {};
    return QRectF(i->mapToScene(QPointF(0, 0)), QSizeF(i->width(), i->height()));
  }
  // x, y, width, height in the content area's coordinates (the window's
  // less the menu bar above it), where the layout's formulas place things.
  QRectF rect(const char* name) const {
    auto* i = item(name);
    auto* content = item("content");
    if (!i || !content) return {};
    return QRectF(i->mapToItem(content, QPointF(0, 0)), QSizeF(i->width(), i->height()));
  }
  double menu_bar_height() const { return scene_rect("content").y(); }
  // A press (and release) of the button at the centre of the named element.
  void press(const char* name, Qt::MouseButton button = Qt::LeftButton) const {
    const QPointF c = scene_rect(name).center();
    QTest::mouseClick(window.get(), button, {}, c.toPoint());
    settle();
  }

  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QmlWarnings> warnings;
  std::unique_ptr<MainWindowBridge> bridge;
  std::unique_ptr<QQuickWindow> window;
};

}  // namespace pondrel::gui_qt::testing
