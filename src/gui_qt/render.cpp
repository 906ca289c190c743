#include "gui_qt/render.hpp"

#include <QCoreApplication>
#include <QImage>

namespace pondrel::gui_qt {

Result<void> render_window_png(QQuickWindow& window, const std::filesystem::path& out) {
  window.show();
  // Loaders and bindings settle over a few passes of the event loop.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QImage image = window.grabWindow();
  if (image.isNull()) return fail(ErrorKind::Other, "the window could not be drawn");
  if (!image.save(QString::fromStdString(out.string()), "PNG")) {
    return fail(ErrorKind::Other, "cannot write " + out.string());
  }
  return {};
}

}  // namespace pondrel::gui_qt
