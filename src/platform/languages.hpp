#pragma once
// The user's preferred languages, most preferred first, as BCP 47 tags
// ("zh-Hant-TW", "en-US"), shaped after the system's preferred-languages list.
#include <string>
#include <vector>

namespace pondrel::platform {

std::vector<std::string> preferred_languages();

}  // namespace pondrel::platform
