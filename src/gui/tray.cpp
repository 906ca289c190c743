#include "gui/tray.hpp"

#include "gui/ui_texts.hpp"

namespace pondrel::gui {

void set_tray_item_title(const TrayHandle& tray, config::UiLanguage language, bool hidden) {
  const UiTexts& t = localized_texts(language);
  tray.set_titles(std::string(hidden ? t[UiText::show_window_text] : t[UiText::minimize_text]),
                  std::string(t[UiText::quit_text]));
}

}  // namespace pondrel::gui
