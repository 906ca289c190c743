#include "gui_qt/main_window_qt.hpp"

#include <QQmlComponent>

#include "gui_qt/qml_warnings.hpp"
#include "gui_qt/window_icon.hpp"

namespace pondrel::gui_qt {

Result<QQuickWindow*> create_main_window(QQmlEngine& engine, MainWindowBridge& bridge) {
  QQmlComponent component(&engine, QUrl(QString::fromLatin1(kMainWindowUrl)));
  // Creating from a component that failed to load crashes this Qt; its
  // errors are the useful report anyway.
  if (!component.isReady()) {
    return fail(ErrorKind::Other, "cannot load the main window: " + component.errorString().toStdString());
  }
  adopt_bridge(engine, bridge);
  QObject* object = component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(&bridge)}});
  if (!object) {
    return fail(ErrorKind::Other, "cannot create the main window: " + component.errorString().toStdString());
  }
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (!window) {
    delete object;
    return fail(ErrorKind::Other, "the main window's root is not a window");
  }
  QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
  give_app_icon(*window);
  bridge.set_window(window);
  return window;
}

}  // namespace pondrel::gui_qt
