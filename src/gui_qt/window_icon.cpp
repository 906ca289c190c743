#include "gui_qt/window_icon.hpp"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "mac/tray/app_icon.hpp"

namespace pondrel::gui_qt {

void give_app_icon(QWindow& window) {
  const auto png = mac::tray::app_icon_png();
  const QImage image = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
  if (image.isNull()) return;
  window.setIcon(QIcon(QPixmap::fromImage(image)));
}

}  // namespace pondrel::gui_qt
