#pragma once
// What the toolkit leaves to the platform for the main window: bringing it
// back from minimised, full-screen or maximised ("zoomed") and in front of
// other programs. The window is remembered once found, so a later restore
// works from whichever handle the caller holds.
//
// A caller may rely on: every call is a no-op without a window; all calls
// are on the UI thread.
#include <QPointer>
#include <QWindow>

namespace pondrel::gui_qt {

// Keeps the window as the one restore acts on; a null window leaves the
// remembered one in place.
void remember_main_window(QWindow* window);

// Un-minimises, leaves full screen, unzooms, then shows, raises and
// activates the window.
void restore_main_window(QWindow& window);

}  // namespace pondrel::gui_qt
