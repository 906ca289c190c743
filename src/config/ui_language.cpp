#include "config/ui_language.hpp"

#include <algorithm>
#include <cctype>

namespace pondrel::config {

UiLanguage ui_language_from_tag(std::string_view tag) {
  std::string lower(tag);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto starts = [&](std::string_view p) { return lower.starts_with(p); };
  auto has = [&](std::string_view p) { return lower.find(p) != std::string::npos; };
  if (starts("zh"))
    return has("hant") || has("tw") || has("hk") || has("mo") ? UiLanguage::TraditionalChinese
                                                              : UiLanguage::SimplifiedChinese;
  if (starts("ja")) return UiLanguage::Japanese;
  if (starts("fr")) return UiLanguage::French;
  if (starts("de")) return UiLanguage::German;
  return UiLanguage::English;
}

UiLanguage ui_language_from_preferred(const std::vector<std::string>& preferred) {
  return preferred.empty() ? UiLanguage::English : ui_language_from_tag(preferred.front());
}

}  // namespace pondrel::config
