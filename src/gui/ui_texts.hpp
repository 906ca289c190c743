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
#define PONDREL_UI_TEXTS(X)                                                                       \
  X(window_title_text) X(menu_file_text) X(menu_recent_text) X(menu_sharing_text)                \
  X(menu_machines_text) X(menu_help_text) X(check_for_updates_text) X(update_required_text)      \
  X(update_available_text) X(open_update_text) X(close_text) X(shared_input_text)                \
  X(auto_discover_same_name_text) X(running_text) X(dpi_label_text) X(peers_text)                \
  X(current_label_text) X(source_label_text) X(local_label_text) X(optional_hint_text)           \
  X(minimize_text) X(show_window_text) X(quit_text) X(this_device_text) X(manual_connect_text)   \
  X(connect_text) X(cancel_text) X(settings_text) X(run_at_login_text) X(language_text)          \
  X(share_name_text) X(password_text) X(save_settings_text) X(transfer_text)                     \
  X(recent_connections_text) X(restore_text) X(screen_layout_text) X(compact_text) X(stop_text)  \
  X(share_text) X(remove_text) X(input_devices_text) X(no_input_devices_text) X(online_text)     \
  X(offline_text) X(shared_text) X(not_shared_text) X(input_sharing_setting_text)                \
  X(current_state_text) X(start_sharing_text) X(share_input_text) X(stop_sharing_text)           \
  X(no_machines_text) X(keyboards_text) X(mice_text) X(about_title_text)                         \
  X(official_website_text) X(app_description_text) X(contact_label_text) X(email_label_text)     \
  X(toolkit_credit_text) X(ok_text) X(open_accessibility_text) X(open_input_monitoring_text)     \
  X(repair_permissions_text) X(open_firewall_settings_text) X(close_title_text)                  \
  X(close_prompt_text) X(core_not_running_text) X(core_status_stale_text)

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

// Fixed in every language.
inline constexpr std::string_view kContactEmail = "hello@pondrel.app";
inline constexpr std::string_view kToolkitUrl = "https://www.qt.io";
inline constexpr std::string_view kFallbackFontFamily = "Arial Unicode MS";

// Every language's record, in value order; for tests that hold the table.
const std::array<UiTexts, kUiLanguageCount>& all_localized_texts();

}  // namespace pondrel::gui
