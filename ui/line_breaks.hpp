#pragma once
// Wrapped texts as the QML shows them (`LineBreaks.phrased(text)`): a
// Japanese text may break only between its phrases, by the logic's rule
// (gui/line_breaks.hpp); every other text is shown as it is.
//
// A caller may rely on: the result reads exactly as the text; the
// singleton holds no state.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "gui/line_breaks.hpp"

namespace pondrel::ui {

class LineBreaks final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  Q_INVOKABLE QString phrased(const QString& text) const {
    return QString::fromStdString(::pondrel::gui::keep_japanese_phrases(text.toStdString()));
  }
};

}  // namespace pondrel::ui
