#include <gtest/gtest.h>

#include "config/ui_language.hpp"
#include "gui/home_fixture.hpp"
#include "gui/language.hpp"
#include "gui/recording_view.hpp"
#include "gui/ui_texts.hpp"

namespace pondrel::gui {
namespace {

using testing::RecordingView;

std::size_t placeholders(std::string_view s) {
  std::size_t n = 0;
  for (auto at = s.find("{}"); at != std::string_view::npos; at = s.find("{}", at + 2)) ++n;
  return n;
}

TEST(UiTextTable, EveryCellIsFilledWithTheSamePlaceholdersAndDpiStaysDpi) {
  const auto& all = all_localized_texts();
  for (std::size_t i = 0; i < kUiTextCount; ++i) {
    auto t = static_cast<UiText>(i);
    for (const UiTexts& lang : all) {
      EXPECT_FALSE(lang[t].empty()) << ui_text_name(t);
      EXPECT_EQ(placeholders(lang[t]), placeholders(all[0][t])) << ui_text_name(t);
    }
    const bool status_only = t == UiText::core_not_running_text || t == UiText::core_status_stale_text;
    EXPECT_EQ(ui_text_property(t).has_value(), !status_only) << ui_text_name(t);
    if (!status_only) {
      EXPECT_EQ(main_text_name(*ui_text_property(t)), ui_text_name(t));
    }
  }
  for (const UiTexts& lang : all) EXPECT_EQ(lang[UiText::dpi_label_text], "DPI");
}

TEST(UiTextTable, GivenTranslationsStandVerbatim) {
  // Languages in value order: en, zh-Hans, ja, zh-Hant, fr, de.
  struct Row {
    UiText text;
    std::array<std::string_view, 6> by_language;
  };
  const Row rows[] = {
      {UiText::window_title_text,
       {"Pondrel Input Share", "Pondrel 键鼠共享", "Pondrel 入力共有", "Pondrel 鍵鼠共享", "Pondrel Partage", "Pondrel Teilen"}},
      {UiText::update_available_text,
       {"Update available", "发现新版本", "新しいバージョンがあります", "發現新版本", "Nouvelle version disponible",
        "Neue Version verfügbar"}},
      {UiText::minimize_text,
       {"Minimize to tray", "最小化到托盘", "トレイへ最小化", "最小化到系統匣", "Réduire dans la zone", "In Tray minimieren"}},
      {UiText::share_input_text, {"Share Input", "共享键鼠", "入力を共有", "共享鍵鼠", "Partager", "Eingabe teilen"}},
      {UiText::stop_sharing_text, {"Stop Sharing", "停止共享", "共有を停止", "停止共享", "Arrêter", "Freigabe stoppen"}},
      {UiText::close_prompt_text,
       {"Minimize Pondrel to the tray, or quit it completely?", "最小化到系统托盘，还是退出 Pondrel？",
        "トレイに最小化しますか、それとも Pondrel を終了しますか？", "最小化到系統匣，還是結束 Pondrel？",
        "Réduire Pondrel dans la zone de notification ou quitter ?", "Pondrel in den Tray minimieren oder beenden?"}},
      {UiText::core_not_running_text,
       {"Core is not running", "pondrel-core 未运行", "pondrel-core が実行されていません", "pondrel-core 未執行",
        "pondrel-core n'est pas lancé", "pondrel-core läuft nicht"}},
      {UiText::core_status_stale_text,
       {"Core status is stale", "核心状态已过期", "コア状態が古くなっています", "核心狀態已過期",
        "L'état du cœur est périmé", "Core-Status ist veraltet"}},
  };
  for (const Row& r : rows)
    for (std::size_t l = 0; l < 6; ++l)
      EXPECT_EQ(all_localized_texts()[l][r.text], r.by_language[l]) << ui_text_name(r.text) << " " << l;
  EXPECT_EQ(screen_session_texts(UiLanguage::German).stop_screen_session_text, "Bildschirmfreigabe beenden");
  EXPECT_EQ(screen_session_texts(UiLanguage::Japanese).open_remote_screen_text, "リモート画面を開く…");
  EXPECT_EQ(screen_session_texts(UiLanguage::French).stop_screen_session_text, "Arrêter le partage d’écran");
}

// Words a German reader takes for what the button does: not "Einfügen"
// (paste) for Restore; for Remove neither the Delete key's "Entf." nor
// "Löschen" (deleting for good), since Restore brings the screen back.
TEST(UiTextTable, GermanButtonsNameTheirAction) {
  const UiTexts& german = localized_texts(UiLanguage::German);
  EXPECT_EQ(german[UiText::restore_text], "Hinzufügen");
  EXPECT_EQ(german[UiText::remove_text], "Entfernen");
}

TEST(UiLanguageChoice, FirstPreferredLanguageDecides) {
  const std::pair<std::vector<std::string>, UiLanguage> cases[] = {
      {{"zh-Hant-HK"}, UiLanguage::TraditionalChinese}, {{"zh-TW"}, UiLanguage::TraditionalChinese},
      {{"zh-MO"}, UiLanguage::TraditionalChinese},      {{"zh-Hans-CN"}, UiLanguage::SimplifiedChinese},
      {{"zh"}, UiLanguage::SimplifiedChinese},          {{"ja-JP"}, UiLanguage::Japanese},
      {{"FR-ca"}, UiLanguage::French},                  {{"de-AT", "ja"}, UiLanguage::German},
      {{"pt-BR", "de"}, UiLanguage::English},           {{}, UiLanguage::English},
  };
  for (const auto& [list, language] : cases)
    EXPECT_EQ(config::ui_language_from_preferred(list), language) << (list.empty() ? "" : list[0]);
}

using SystemLanguage = testing::HomeTest;

TEST_F(SystemLanguage, ComesFromTheDesksPreferredLanguages) {
  desk_.write("languages.json", R"({"languages": ["ja-JP", "en-US"]})");
  EXPECT_EQ(system_ui_language(), UiLanguage::Japanese);
  desk_.write("languages.json", R"({"languages": []})");
  EXPECT_EQ(system_ui_language(), UiLanguage::English);
}

TEST(UiLanguageSelector, PositionsHoldTheValuesInSelectorOrder) {
  const int values[] = {0, 1, 3, 2, 4, 5};
  for (int p = 0; p < 6; ++p) {
    EXPECT_EQ(static_cast<int>(language_at_selector(p)), values[p]);
    EXPECT_EQ(language_selector_index(language_at_selector(p)), p);
  }
  EXPECT_EQ(language_at_selector(7), UiLanguage::English);
  EXPECT_EQ(language_at_selector(-1), UiLanguage::English);
  EXPECT_EQ(language_options(),
            (std::vector<std::string>{"English", "简体中文", "繁體中文", "日本語", "Français", "Deutsch"}));
  EXPECT_EQ(fallback_font_family_name(), "Arial Unicode MS");
}

TEST(ApplyLanguage, WritesEveryTextAndTheShareButtonBySharingState) {
  RecordingView view;
  view.set_flag(MainFlag::sharing_active, true);
  apply_language(view, UiLanguage::German);
  for (std::size_t i = 0; i < kMainTextCount; ++i) {
    auto p = static_cast<MainText>(i);
    bool refresh_owned = p == MainText::version_text || p == MainText::status_text_text ||
                         p == MainText::core_details_text || p == MainText::local_address_text ||
                         p == MainText::dpi_value_text || p == MainText::connected_count_text ||
                         p == MainText::layout_summary_text || p == MainText::transfer_progress_text ||
                         p == MainText::permission_notice_text;
    EXPECT_EQ(view.text(p).empty(), refresh_owned) << main_text_name(p);
  }
  EXPECT_EQ(view.text(MainText::share_input_text), "Freigabe stoppen");
  EXPECT_EQ(view.text(MainText::window_title_text), "Pondrel Teilen");
  EXPECT_EQ(view.text(MainText::contact_email_text), kContactEmail);
  EXPECT_EQ(view.string(MainString::default_font_family), "Arial Unicode MS");
  view.set_flag(MainFlag::sharing_active, false);
  apply_language(view, UiLanguage::French);
  EXPECT_EQ(view.text(MainText::share_input_text), "Partager");
}

TEST(LanguageSelected, StoresTheValueAppliesItAndSaves) {
  RecordingView view;
  SharedGuiState state(new_gui_state({}, true));
  state.lock()->status_fingerprint = 42;
  std::vector<std::pair<std::string, std::string>> titles;
  TrayHandle tray([&](const std::string& a, const std::string& b) { titles.emplace_back(a, b); });
  std::vector<config::UiLanguage> saved;
  int reapplied = 0;
  LanguageChoiceDeps deps{&view, &state, &tray, [&](const UpdateInfo&, UiLanguage) { ++reapplied; },
                          [&](const config::AppConfig& c) -> Result<void> {
                            saved.push_back(c.language);
                            return {};
                          }};
  on_language_selected(deps, "繁體中文");
  EXPECT_EQ(static_cast<int>(state.lock()->config.language), 3);
  EXPECT_EQ(view.language, 2);
  EXPECT_EQ(view.text(MainText::window_title_text), "Pondrel 鍵鼠共享");
  EXPECT_FALSE(state.lock()->status_fingerprint);
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].first, "最小化到系統匣");
  EXPECT_EQ(saved, std::vector<config::UiLanguage>{UiLanguage::TraditionalChinese});
  EXPECT_EQ(reapplied, 0);

  // An offer on show is chosen again in the new language.
  state.lock()->pending_update = UpdateInfo{"2.0", "notes", "https://pondrel.app", {}, {}, false, false};
  view.set_flag(MainFlag::update_notice_pending, true);
  on_language_selected(deps, "日本語");
  EXPECT_EQ(static_cast<int>(state.lock()->config.language), 2);
  EXPECT_EQ(view.language, 3);
  EXPECT_EQ(reapplied, 1);
  on_language_selected(deps, "Klingon");
  EXPECT_EQ(state.lock()->config.language, UiLanguage::English);
}

}  // namespace
}  // namespace pondrel::gui
