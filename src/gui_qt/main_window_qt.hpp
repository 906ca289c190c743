#pragma once
// Builds the main window from its compiled QML with the bridge as the
// root's `app`, and hands the window to the bridge. The window starts
// hidden; whoever created it decides when to show it.
//
// A caller may rely on: on success the window lives as long as the engine
// (or until the caller deletes it) and the bridge acts on it; on failure
// the text holds the QML errors.
#include <QQmlEngine>
#include <QQuickWindow>

#include "common/error.hpp"
#include "gui_qt/main_window_bridge.hpp"

namespace pondrel::gui_qt {

inline constexpr const char* kMainWindowUrl = "qrc:/Pondrel/Ui/MainWindow.qml";

Result<QQuickWindow*> create_main_window(QQmlEngine& engine, MainWindowBridge& bridge);

}  // namespace pondrel::gui_qt
