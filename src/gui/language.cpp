#include "gui/language.hpp"

#include "common/log.hpp"
#include "config/ui_language.hpp"
#include "gui/display.hpp"
#include "gui/ui_texts.hpp"
#include "mac/machine/machine.hpp"

namespace pondrel::gui {

namespace {

const log::Logger kLanguageLog("pondrel::gui_app");

constexpr std::array<std::string_view, 6> kDisplayNames = {"English", "简体中文", "日本語",
                                                           "繁體中文", "Français", "Deutsch"};

}  // namespace

std::string_view language_display_name(UiLanguage language) {
  auto i = static_cast<std::size_t>(language);
  return i < kDisplayNames.size() ? kDisplayNames[i] : kDisplayNames[0];
}

int language_selector_index(UiLanguage language) {
  for (std::size_t p = 0; p < kSelectorOrder.size(); ++p)
    if (kSelectorOrder[p] == language) return static_cast<int>(p);
  return 0;
}

UiLanguage language_at_selector(int position) {
  if (position < 1 || position > 5) return UiLanguage::English;
  return kSelectorOrder[static_cast<std::size_t>(position)];
}

UiLanguage selected_language(const MainWindowView& view) { return language_at_selector(view.language_index()); }

std::vector<std::string> language_options() {
  std::vector<std::string> out;
  for (UiLanguage l : kSelectorOrder) out.emplace_back(language_display_name(l));
  return out;
}

UiLanguage system_ui_language() { return config::ui_language_from_preferred(mac::machine::preferred_languages()); }

std::string_view fallback_font_family_name() { return kFallbackFontFamily; }

void apply_language(MainWindowView& view, UiLanguage language) {
  const ScreenSessionTexts& session = screen_session_texts(language);
  view.set_text(MainText::share_screen_text, std::string(session.share_screen_text));
  view.set_text(MainText::stop_screen_session_text, std::string(session.stop_screen_session_text));
  view.set_text(MainText::open_remote_screen_text, std::string(session.open_remote_screen_text));
  view.set_string(MainString::default_font_family, std::string(fallback_font_family_name()));

  const UiTexts& texts = localized_texts(language);
  for (std::size_t i = 0; i < kUiTextCount; ++i) {
    auto t = static_cast<UiText>(i);
    if (t == UiText::share_input_text || t == UiText::stop_sharing_text) continue;
    if (auto p = ui_text_property(t)) view.set_text(*p, std::string(texts[t]));
    if (t == UiText::running_text) fit_status_badge(view);
    if (t == UiText::contact_label_text) view.set_text(MainText::contact_email_text, std::string(kContactEmail));
    if (t == UiText::toolkit_credit_text) view.set_text(MainText::toolkit_url_text, std::string(kToolkitUrl));
  }
  view.set_text(MainText::stop_sharing_text, std::string(texts[UiText::stop_sharing_text]));
  view.set_text(MainText::share_input_text,
                std::string(texts[view.flag(MainFlag::sharing_active) ? UiText::stop_sharing_text
                                                                       : UiText::share_input_text]));
  fit_label_widths(view);
}

void on_language_selected(const LanguageChoiceDeps& deps, std::string_view display_name) {
  UiLanguage language = UiLanguage::English;
  for (UiLanguage l : kSelectorOrder) {
    if (language_display_name(l) == display_name) {
      language = l;
      break;
    }
  }
  if (deps.view != nullptr) {
    apply_language(*deps.view, language);
    deps.view->set_language_index(language_selector_index(language));
  }
  if (deps.state == nullptr) return;
  auto state = deps.state->lock();
  state->config.language = language;
  state->status_fingerprint.reset();
  if (deps.tray != nullptr) set_tray_item_title(*deps.tray, language, state->hidden_to_tray);
  if (deps.view != nullptr && state->pending_update && deps.reapply_update_notes &&
      (deps.view->flag(MainFlag::update_notice_pending) || deps.view->flag(MainFlag::update_window_open) ||
       deps.view->flag(MainFlag::update_panel_open)))
    deps.reapply_update_notes(*state->pending_update, language);
  if (deps.save) {
    if (auto r = deps.save(state->config); !r) kLanguageLog.warn("[gui:app] failed to save language setting: {}", r.error().text);
  }
}

}  // namespace pondrel::gui
