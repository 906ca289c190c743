#include "gui_qt/cjk_font.hpp"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <mutex>

#include "common/log.hpp"
#include "gui/language.hpp"
#include "platform/tools.hpp"

namespace pondrel::gui_qt {

namespace {
const log::Logger kCjkFontLog("pondrel::gui_app");
}

void register_cjk_fallback_font() {
  static std::once_flag once;
  std::call_once(once, [] {
    const auto path = platform::resolve_tool(std::string(kCjkFontPath));
    const QString file = QString::fromStdString(path.string());
    QFile probe(file);
    if (!probe.open(QIODevice::ReadOnly)) {
      kCjkFontLog.warn("[gui:app] macOS CJK fallback font unavailable: {}", probe.errorString().toStdString());
      return;
    }
    probe.close();
    // Registered from the file, not from a copy in memory: the collection
    // is tens of megabytes and the font database maps it itself.
    const int id = QFontDatabase::addApplicationFont(file);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
      kCjkFontLog.warn("[gui:app] macOS CJK fallback font did not register: {}", path.string());
      return;
    }
    // The toolkit has no fallback list per script; substituting the
    // window's default family gives Han, kana, Bopomofo and Hangul the same
    // fallback.
    const auto family = gui::fallback_font_family_name();
    QFont::insertSubstitutions(QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size())), families);
    kCjkFontLog.info("[gui:app] registered macOS CJK fallback font={} faces={}", path.string(), families.size());
  });
}

}  // namespace pondrel::gui_qt
