#include "gui_qt/label_sizes.hpp"

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRectF>
#include <QSizeF>
#include <algorithm>
#include <iterator>

namespace pondrel::gui_qt {
namespace {

// The fit modes of the toolkit's text element (Text.fontSizeMode).
constexpr int kFixedSize = 0;
constexpr int kHorizontalFit = 1;
constexpr int kVerticalFit = 2;
constexpr int kFit = 3;

double requested_size(const QFont& font) {
  return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

// The width and height the text needs at a size, laid out as the element
// lays it (wrapped within its width, or on one line).
QSizeF needed_at(QQuickItem& text, QFont font, int size) {
  const bool wraps = text.property("wrapMode").toInt() != 0;
  font.setPixelSize(size);
  const QRectF room(0, 0, wraps ? text.width() : 1e6, 1e6);
  return QFontMetricsF(font)
      .boundingRect(room, wraps ? Qt::TextWordWrap : Qt::TextSingleLine, text.property("text").toString())
      .size();
}

bool fits(QQuickItem& text, QSizeF needed, double slack) {
  const int mode = text.property("fontSizeMode").toInt();
  const bool watch_width = mode == kHorizontalFit || mode == kFit;
  const bool watch_height = mode == kVerticalFit || mode == kFit;
  return (!watch_width || needed.width() <= text.width() + slack) &&
         (!watch_height || needed.height() <= text.height() + slack);
}

// The size the element shrank its text to: the largest whole size, down
// to its floor, at which the text laid out as the element lays it (wrapped
// or on one line) fits the dimensions its fit mode watches. The element
// does not report it; its own layout takes the same steps.
double fitted_size(QQuickItem& text, const QFont& font) {
  const int top = static_cast<int>(requested_size(font));
  const int floor = std::min(top, std::max(1, text.property("minimumPixelSize").toInt()));
  for (int size = top; size > floor; --size) {
    if (fits(text, needed_at(text, font, size), 0)) return size;
  }
  return floor;
}

template <std::size_t N>
bool listed(const char* const (&names)[N], const QString& name) {
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == QLatin1String(n); });
}

QString name_of(const QQuickItem& item) {
  for (const QQuickItem* at = &item; at != nullptr; at = at->parentItem()) {
    if (!at->objectName().isEmpty()) return at->objectName();
  }
  return QStringLiteral("(unnamed)");
}

void collect(QQuickItem& item, std::vector<DrawnLabel>& out) {
  if (!item.isVisible() || item.opacity() <= 0) return;
  if (item.inherits("QQuickText")) {
    const QString text = item.property("text").toString();
    if (!text.isEmpty()) {
      const QFont font = item.property("font").value<QFont>();
      const bool shrinks = item.property("fontSizeMode").toInt() != kFixedSize;
      DrawnLabel label;
      label.name = name_of(item);
      label.text = text;
      label.pixel_size = shrinks ? fitted_size(item, font) : requested_size(font);
      // A couple of pixels past the box is the font's own side bearing.
      label.cut = shrinks && (item.property("truncated").toBool() ||
                           !fits(item, needed_at(item, font, static_cast<int>(label.pixel_size)), 2));
      out.push_back(std::move(label));
    }
  }
  for (QQuickItem* child : item.childItems()) collect(*child, out);
}

}  // namespace

std::vector<DrawnLabel> drawn_labels(QQuickItem& root) {
  std::vector<DrawnLabel> out;
  collect(root, out);
  return out;
}

std::vector<DrawnLabel> unreadable_labels(QQuickItem& root) {
  std::vector<DrawnLabel> out;
  for (DrawnLabel& l : drawn_labels(root)) {
    if ((l.pixel_size < kMinReadablePx && !listed(kSmallByDesign, l.name)) || (l.cut && !listed(kCutByDesign, l.name)))
      out.push_back(std::move(l));
  }
  return out;
}

QString describe(const std::vector<DrawnLabel>& labels) {
  QString out;
  for (const DrawnLabel& l : labels) {
    out += QStringLiteral("%1 \"%2\" drawn at %3 px%4\n")
               .arg(l.name, l.text)
               .arg(l.pixel_size)
               .arg(l.cut ? QStringLiteral(", cut") : QString());
  }
  return out;
}

}  // namespace pondrel::gui_qt
