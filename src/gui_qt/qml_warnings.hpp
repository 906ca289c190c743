#pragma once
// The warnings one QML engine reports, kept for a host that must not pass
// a faulty window: the tests' hosts and the screenshot program fail on any
// of them. A binding that reads a name a bridge lacks gets undefined and
// warns that it cannot assign it; a call to a function it lacks is a
// TypeError; a write to a name it lacks is an error once the bridge is
// adopted (below). Qt still prints each one to standard error as well.
//
// A caller may rely on: every warning the engine reports while the watcher
// lives is in seen(), in order, as Qt words it (with file and line).
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

namespace pondrel::gui_qt {

class QmlWarnings final : public QObject {
 public:
  explicit QmlWarnings(QQmlEngine& engine);

  const QStringList& seen() const { return seen_; }

 private:
  QStringList seen_;
};

// Gives a bridge the engine's root context, as QML gives every object it
// makes: a write from QML to a name the bridge lacks is then an error
// instead of a new JavaScript property on it. Once per bridge, before QML
// sees it; the bridge must go before the engine.
void adopt_bridge(QQmlEngine& engine, QObject& bridge);

}  // namespace pondrel::gui_qt
