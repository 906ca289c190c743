#include "updater/update_texts.hpp"

#include <array>
#include <vector>

#include "common/text.hpp"

namespace pondrel::updater {

namespace {

struct LanguageTexts {
  std::string_view default_title;
  std::string_view up_to_date;
  std::array<std::string_view, 4> keys;  // empty entries end the list
};

// In the order of UiLanguage's values.
constexpr std::array<LanguageTexts, 6> kTexts = {{
    {"A new version is available", "Pondrel is up to date", {"en", "en-us"}},
    {"发现新版本", "已是最新版本", {"zh-cn", "zh-hans", "zh"}},
    {"新しいバージョンがあります", "最新バージョンです", {"ja", "ja-jp"}},
    {"發現新版本", "已是最新版本", {"zh-tw", "zh-hant", "zh-hk", "zh-mo"}},
    {"Nouvelle version disponible", "Pondrel est à jour", {"fr", "fr-fr"}},
    {"Neue Version verfügbar", "Pondrel ist aktuell", {"de", "de-de"}},
}};

const LanguageTexts& texts_of(UiLanguage language) {
  auto i = static_cast<std::size_t>(language);
  return kTexts[i < kTexts.size() ? i : 0];
}

std::string normalized_key(std::string_view key) {
  std::string k = ascii_lowercase(trim_white_space(key));
  for (char& c : k)
    if (c == '_') c = '-';
  return k;
}

}  // namespace

std::string_view default_update_title(UiLanguage language) { return texts_of(language).default_title; }
std::string_view up_to_date_text(UiLanguage language) { return texts_of(language).up_to_date; }

std::string localized_text_for(const std::map<std::string, std::string>& texts, UiLanguage language) {
  if (texts.empty()) return {};
  std::vector<std::string_view> wanted;
  for (std::string_view k : texts_of(language).keys)
    if (!k.empty()) wanted.push_back(k);
  wanted.push_back("en");
  wanted.push_back("en-us");
  for (std::string_view w : wanted)
    for (const auto& [key, text] : texts)
      if (normalized_key(key) == w) return text;
  return texts.begin()->second;
}

}  // namespace pondrel::updater
