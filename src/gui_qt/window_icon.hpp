#pragma once
// Gives a window of the GUI the application icon (mac/tray/app_icon.hpp),
// as every one of them shows it; the builders of the main window and of
// the small windows call it on what they build.
//
// A caller may rely on: the window's icon is the icon's 256 x 256 image;
// an icon that does not decode leaves the window as it was.
#include <QWindow>

namespace pondrel::gui_qt {

void give_app_icon(QWindow& window);

}  // namespace pondrel::gui_qt
