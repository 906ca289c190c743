#pragma once
// Draws a window as it would appear and writes it as a PNG, for people
// looking at the GUI without a display (offscreen platform, software
// renderer). The window is shown for the grab.
#include <QQuickWindow>
#include <filesystem>

#include "common/error.hpp"

namespace pondrel::gui_qt {

Result<void> render_window_png(QQuickWindow& window, const std::filesystem::path& out);

}  // namespace pondrel::gui_qt
