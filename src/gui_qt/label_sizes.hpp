#pragma once
// The size each text of a window is drawn at, for a host that must not pass
// a window whose labels were squeezed out of reading: a text that shrinks
// to fit its box (fontSizeMode) is laid out at a size the element does not
// report, so it is read back from the laid-out line height. The tests and
// the screenshot program fail on any text drawn below kMinReadablePx,
// but for the few the design itself sets smaller (kSmallByDesign).
//
// A caller may rely on: every visible, non-empty text element below the
// root (buttons' labels, rows of repeaters and loaders' children included)
// is measured; what is hidden or empty is not.
#include <QQuickItem>
#include <QString>
#include <vector>

namespace pondrel::gui_qt {

inline constexpr double kMinReadablePx = 10;

// Texts whose design size is below kMinReadablePx: the screen tile's
// resolution line (9), a detail under the tile's name and address.
inline constexpr const char* kSmallByDesign[] = {"screen_tile_resolution"};

// Texts that shrink to fit and may still be cut: the status chip, whose
// width the design estimates from the message and caps at 180, shows a long
// message whole while the pointer rests on it; the mode line beside it
// keeps what the chip leaves (94 beside the widest chip), which no wording
// of it fits while a long message shows.
inline constexpr const char* kCutByDesign[] = {"status_pill_text", "device_card_heading"};

struct DrawnLabel {
  QString name;  // the element's objectName, or its parent's when it has none
  QString text;
  double pixel_size = 0;  // as drawn, whole pixels
  bool cut = false;       // a text that shrinks to fit, elided or still running past its box
};

// The visible texts below root, in tree order, with their drawn sizes.
std::vector<DrawnLabel> drawn_labels(QQuickItem& root);

// Those of drawn_labels drawn below kMinReadablePx (kSmallByDesign
// aside), or cut though their font was allowed to shrink to fit
// (kCutByDesign aside).
std::vector<DrawnLabel> unreadable_labels(QQuickItem& root);

// One line per label, for a failure message.
QString describe(const std::vector<DrawnLabel>& labels);

}  // namespace pondrel::gui_qt
