#include "gui/tray.hpp"

#include "gui/ui_texts.hpp"

namespace pondrel::gui {

void TrayHandle::push(TrayAction action) {
  std::lock_guard lock(mutex_);
  if (has_queue_) queue_.push_back(action);
}

std::vector<TrayAction> TrayHandle::drain() {
  std::lock_guard lock(mutex_);
  std::vector<TrayAction> out(queue_.begin(), queue_.end());
  queue_.clear();
  return out;
}

void TrayHandle::set_titles(const std::string& first, const std::string& quit) const {
  if (titles_) titles_(first, quit);
}

void set_tray_item_title(const TrayHandle& tray, config::UiLanguage language, bool hidden) {
  const UiTexts& t = localized_texts(language);
  tray.set_titles(std::string(hidden ? t[UiText::show_window_text] : t[UiText::minimize_text]),
                  std::string(t[UiText::quit_text]));
}

}  // namespace pondrel::gui
