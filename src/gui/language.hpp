#pragma once
// The six UI languages as the user meets them: their display names, the
// selector's order (Japanese and Traditional Chinese swapped against the
// stored values), the first language from the system's preferred languages,
// and writing a language's texts into the main window.
#include <array>
#include <functional>
#include <string_view>

#include "config/app_config.hpp"
#include "gui/gui_state.hpp"
#include "gui/main_window_view.hpp"
#include "gui/tray.hpp"

namespace pondrel::gui {

using config::UiLanguage;

// Position p of the selector holds this language.
inline constexpr std::array<UiLanguage, 6> kSelectorOrder = {
    UiLanguage::English, UiLanguage::SimplifiedChinese, UiLanguage::TraditionalChinese,
    UiLanguage::Japanese, UiLanguage::French, UiLanguage::German};

std::string_view language_display_name(UiLanguage language);
// The selector position holding the language; 0 for a value it lacks.
int language_selector_index(UiLanguage language);
// The language at a selector position: English above 5 and below 1.
UiLanguage language_at_selector(int position);
// The language at the main window's current selector position.
UiLanguage selected_language(const MainWindowView& view);
// The display names in selector order, for language_options.
std::vector<std::string> language_options();

// From the system's first preferred language (the desk's languages.json).
UiLanguage system_ui_language();

std::string_view fallback_font_family_name();

// Writes every translated text of the language into the window, the share
// button's text by the window's sharing state, and fits the label widths.
void apply_language(MainWindowView& view, UiLanguage language);

// The language_selected handler. reapply_update_notes chooses the offered
// update's notes again for the new language (the update window's work); it
// runs only while an offer is on show. save writes the settings record.
struct LanguageChoiceDeps {
  MainWindowView* view = nullptr;  // null once the window is gone
  SharedGuiState* state = nullptr;
  const TrayHandle* tray = nullptr;
  std::function<void(const UpdateInfo&, UiLanguage)> reapply_update_notes;
  std::function<Result<void>(config::AppConfig&)> save;
};
void on_language_selected(const LanguageChoiceDeps& deps, std::string_view display_name);

}  // namespace pondrel::gui
