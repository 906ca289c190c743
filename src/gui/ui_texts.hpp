#pragma once
// The GUI's translated texts: one record of 70 texts per UI language, the
// three screen-session texts of their own table, and the fixed texts that
// are the same everywhere. One table is the source of every translation;
// texts are looked up, never built.
//
// A caller may rely on: every text of every language is non-empty; the
// placeholders ("{}") of a text are the same in every language; "DPI" is the
// same in every language.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/app_config.hpp"
#include "gui/main_window_view.hpp"

namespace pondrel::gui {

using config::UiLanguage;

// The texts of one language, numbered as the main window's properties they
// fill (text n fills the property of row n); the last two are read by the
// status refresh only.
#define PONDREL_UI_TEXTS(X) \
  PONDREL_TRANSLATED_TEXTS(X) X(core_not_running_text) X(core_status_stale_text)

#define PONDREL_ENUM_ENTRY(name) name,
enum class UiText : std::uint8_t { PONDREL_UI_TEXTS(PONDREL_ENUM_ENTRY) };
#undef PONDREL_ENUM_ENTRY
#define PONDREL_COUNT_ENTRY(name) +1
inline constexpr std::size_t kUiTextCount = 0 PONDREL_UI_TEXTS(PONDREL_COUNT_ENTRY);
#undef PONDREL_COUNT_ENTRY
static_assert(kUiTextCount == 70);

inline constexpr std::size_t kUiLanguageCount = 6;

struct UiTexts {
  std::array<std::string_view, kUiTextCount> texts;
  std::string_view operator[](UiText t) const { return texts[static_cast<std::size_t>(t)]; }
};

// Pure lookup.
const UiTexts& localized_texts(UiLanguage language);

// The main-window text property a text fills; none for the two status
// texts, which only the status refresh reads.
std::optional<MainText> ui_text_property(UiText t);
std::string_view ui_text_name(UiText t);

// The three screen-session texts, set by apply_language from their own table.
struct ScreenSessionTexts {
  std::string_view share_screen_text;
  std::string_view stop_screen_session_text;
  std::string_view open_remote_screen_text;
};
const ScreenSessionTexts& screen_session_texts(UiLanguage language);

// The About window's note line: a business-cooperation contact in the two
// Chinese languages, empty in every other.
std::string_view business_note(UiLanguage language);

// The settings window's notice on a first run, when no share name is set.
std::string_view first_run_prompt(UiLanguage language);

// Fixed in every language.
inline constexpr std::string_view kContactEmail = "hello@pondrel.app";
inline constexpr std::string_view kToolkitUrl = "https://www.qt.io";
inline constexpr std::string_view kFallbackFontFamily = "Arial Unicode MS";

// Every language's record, in value order; for tests that hold the table.
const std::array<UiTexts, kUiLanguageCount>& all_localized_texts();

}  // namespace pondrel::gui
