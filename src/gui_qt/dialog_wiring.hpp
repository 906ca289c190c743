#pragma once
// The GUI's small windows in the running program: built once at start-up
// after the main window, each bound to the logic that opens, places and
// closes it (gui/child_windows) and to the handlers its buttons reach, and
// the main window's callbacks that open them.
//
// A caller may rely on: the windows start hidden and live as long as the
// returned record, which must go before the session; the handlers hold
// the record's ChildWindows only weakly.
#include <array>
#include <memory>

#include "common/error.hpp"
#include "gui/child_windows.hpp"
#include "gui_qt/dialog_bridge.hpp"
#include "gui_qt/gui_session.hpp"
#include "gui_qt/qt_toplevel.hpp"

namespace pondrel::gui_qt {

struct DialogWindows {
  QtToplevel main_window;
  QtScreens screens;
  std::array<std::unique_ptr<DialogBridge>, gui::kDialogCount> bridges;
  std::shared_ptr<gui::ChildWindows> children;

  DialogBridge& bridge(gui::Dialog d) const { return *bridges[static_cast<std::size_t>(d)]; }
};

// Builds the six windows with their bridges, hidden and unbound.
Result<std::unique_ptr<DialogWindows>> build_dialog_windows(QQmlEngine& engine);

// Builds the windows and binds them and the main window's opening
// callbacks; after wire_main_window, whose close request it takes over.
Result<std::unique_ptr<DialogWindows>> wire_dialogs(GuiSession& session);

}  // namespace pondrel::gui_qt
