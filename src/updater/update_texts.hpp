#pragma once
// The update check's own texts by UI language, and the choice of a notes
// text from a manifest's per-language map.
#include <map>
#include <string>
#include <string_view>

#include "config/app_config.hpp"

namespace pondrel::updater {

using config::UiLanguage;

// The notes of an offer whose manifest has none.
std::string_view default_update_title(UiLanguage language);
// The status line after a manual check that found nothing newer.
std::string_view up_to_date_text(UiLanguage language);

// The language's own keys in their order, then "en", then "en-us", then any
// entry; keys compared trimmed, with "_" as "-" and ASCII lower-cased. An
// empty map gives "".
std::string localized_text_for(const std::map<std::string, std::string>& texts, UiLanguage language);

}  // namespace pondrel::updater
