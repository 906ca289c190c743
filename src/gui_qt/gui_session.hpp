#pragma once
// Everything the running GUI owns on its UI thread, in one record so that
// start-up, the wiring of callbacks and the status hand-over reach the same
// objects: the line to the core, the UI loop, the shared state, the tray,
// the main window with its bridge, the update offer, and how to end the
// event loop.
//
// A caller may rely on: members are destroyed in reverse order, the window
// before the bridge before the engine; the status thread is joined before
// the session goes.
#include <QQmlEngine>
#include <QQuickWindow>
#include <functional>
#include <memory>

#include "config/app_config.hpp"
#include "gui/core_line.hpp"
#include "gui/gui_state.hpp"
#include "gui/status_thread.hpp"
#include "gui/update_offer.hpp"
#include "gui_qt/main_window_bridge.hpp"
#include "gui_qt/qt_ui_loop.hpp"
#include "mac/tray/tray.hpp"

namespace pondrel::gui_qt {

struct GuiSession {
  GuiSession(config::AppConfig config, gui::CoreLine& core);

  // Every command to the core, from every thread, goes here; the quit
  // closes it.
  gui::CoreLine& core;
  QtUiLoop loop;
  gui::SharedGuiState state;
  mac::tray::Tray tray;
  QQmlEngine engine;
  MainWindowBridge bridge;
  std::unique_ptr<QQuickWindow> window;
  std::shared_ptr<gui::UpdateOffer> offer;
  std::function<void()> quit_event_loop;
};

// Binds every callback of the main window to its handler.
void wire_main_window(GuiSession& session);

// One report of the status thread, on the UI thread: the window's status,
// the second instance's commands and the tray's clicks.
void apply_status_report(GuiSession& session, gui::StatusReport report);

}  // namespace pondrel::gui_qt
