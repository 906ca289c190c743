#pragma once
// The UI language of a machine without settings: from the first of the
// system's preferred languages.
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"

namespace pondrel::config {

// Chinese goes by script or region (Hant, TW, HK, MO: Traditional); ja, fr
// and de have their own texts; anything else is English.
UiLanguage ui_language_from_tag(std::string_view tag);

// The first preferred language's; English when there is none.
UiLanguage ui_language_from_preferred(const std::vector<std::string>& preferred);

}  // namespace pondrel::config
