#pragma once
// What the firewall set-up tells the user, in the six UI languages.
#include <string_view>

#include "config/app_config.hpp"

namespace pondrel::mac::firewall {

struct FirewallTexts {
  std::string_view success;
  std::string_view path_title;
  std::string_view path_detail;  // {} the word "macOS", {} the error text
  std::string_view tool_title;
  std::string_view tool_detail;  // {} the add command's summary, {} the unblock command's
};

// Any value outside the six languages reads as English.
const FirewallTexts& firewall_texts(config::UiLanguage language);

}  // namespace pondrel::mac::firewall
