#include "gui_qt/qml_warnings.hpp"

#include <QQmlContext>
#include <QQmlError>

namespace pondrel::gui_qt {

QmlWarnings::QmlWarnings(QQmlEngine& engine) {
  QObject::connect(&engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError>& warnings) {
    for (const QQmlError& w : warnings) seen_.append(w.toString());
  });
}

void adopt_bridge(QQmlEngine& engine, QObject& bridge) {
  if (QQmlEngine::contextForObject(&bridge) == nullptr) QQmlEngine::setContextForObject(&bridge, engine.rootContext());
}

}  // namespace pondrel::gui_qt
