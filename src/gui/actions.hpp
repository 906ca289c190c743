#pragma once
// The three small actions many parts of the GUI share: showing the main
// window, hiding it to the tray, and handing a URL or a System Settings pane
// to the system's opener. All run on the UI thread.
#include <string>

#include "gui/gui_state.hpp"
#include "gui/main_window_view.hpp"
#include "gui/tray.hpp"
#include "gui/ui_loop.hpp"

namespace pondrel::gui {

// Shows and raises the window; for 1.5 s a minimise is not taken as a hide
// to the tray; raises it again 60, 180 and 420 ms later (the window server
// may still be placing it); retitles the tray for a shown window in the
// selector's language.
void show_main_window(MainWindowView& view, SharedGuiState& state, const TrayHandle& tray, UiLoop& loop);

// Hides the window, marks it hidden to the tray and retitles the tray.
void hide_main_window_to_tray(MainWindowView& view, SharedGuiState& state, const TrayHandle& tray);

// Hands the text to the opener and does not wait; only a failure to start
// the opener is logged.
void open_external_url(const std::string& target);

}  // namespace pondrel::gui
