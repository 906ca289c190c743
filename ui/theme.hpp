#pragma once
// The windows' look as their QML reads it (`Theme.accent`,
// `Theme.canvas_width`): a constant property per colour of the palette,
// the cards' shadow and the layout canvas's size, every value taken from
// gui/theme.hpp, which the logic uses as well, so the QML repeats none.
//
// A caller may rely on: the values never change; each QML engine makes
// its own instance.
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "gui/theme.hpp"

#define PONDREL_THEME_COLOUR(name, rgb)             \
  Q_PROPERTY(QColor name READ name CONSTANT FINAL) \
  QColor name() const { return QColor::fromRgb(::pondrel::gui::theme::name); }

namespace pondrel::ui {

class Theme final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QColor card_shadow READ card_shadow CONSTANT FINAL)
  Q_PROPERTY(double canvas_width READ canvas_width CONSTANT FINAL)
  Q_PROPERTY(double canvas_height READ canvas_height CONSTANT FINAL)

 public:
  PONDREL_PALETTE(PONDREL_THEME_COLOUR)

  QColor card_shadow() const {
    using namespace ::pondrel::gui::theme;
    return QColor::fromRgbF(((card_shadow_rgb >> 16) & 0xff) / 255.0, ((card_shadow_rgb >> 8) & 0xff) / 255.0,
                            (card_shadow_rgb & 0xff) / 255.0, card_shadow_opacity);
  }
  double canvas_width() const { return ::pondrel::gui::theme::kCanvasWidth; }
  double canvas_height() const { return ::pondrel::gui::theme::kCanvasHeight; }
};

}  // namespace pondrel::ui

#undef PONDREL_THEME_COLOUR
