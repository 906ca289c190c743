#pragma once
// The logic's texts are UTF-8 std::strings; Qt's are QStrings. One
// conversion, so every bridge hands Qt the same thing.
#include <QString>

#include <string_view>

namespace pondrel::gui_qt {

inline QString qt_text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace pondrel::gui_qt
