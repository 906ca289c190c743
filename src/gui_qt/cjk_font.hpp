#pragma once
// The CJK fallback font: the font file that ships with macOS, registered
// with the toolkit once per process, and set as the substitute of the
// window's default family so Chinese and Japanese texts always find glyphs.
// The file is looked up under the tool root; where it is missing (Linux),
// fontconfig answers the family's name with Noto Sans CJK (an alias the
// deps script installs), so the texts still find their glyphs.
//
// A caller may rely on: a missing or unreadable file only logs a warning;
// the second and later calls do nothing. Needs a QGuiApplication.
#include <string_view>

namespace pondrel::gui_qt {

inline constexpr std::string_view kCjkFontPath = "/System/Library/Fonts/Supplemental/Arial Unicode.ttf";

void register_cjk_fallback_font();

}  // namespace pondrel::gui_qt
