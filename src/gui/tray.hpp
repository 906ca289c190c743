#pragma once
// The GUI's side of the tray item: its entries' titles in the GUI's
// language. The item, the actions its clicks queue and the handle the
// logic holds are the tray adapter's (mac/tray); the logic names them as
// its own.
#include "config/app_config.hpp"
#include "mac/tray/tray_handle.hpp"

namespace pondrel::gui {

using mac::tray::TrayAction;
using mac::tray::TrayHandle;

// Retitles the tray's items for the language: "Show Window" while the main
// window is hidden, "Minimize to tray" while shown, and "Quit".
void set_tray_item_title(const TrayHandle& tray, config::UiLanguage language, bool hidden);

}  // namespace pondrel::gui
