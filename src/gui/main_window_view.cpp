#include "gui/main_window_view.hpp"

#include <algorithm>

namespace pondrel::gui {

namespace {

#define PONDREL_NAME_ENTRY(name) #name,
constexpr std::string_view kTextNames[] = {PONDREL_MAIN_WINDOW_TEXTS(PONDREL_NAME_ENTRY)};
constexpr std::string_view kStringNames[] = {PONDREL_MAIN_WINDOW_STRINGS(PONDREL_NAME_ENTRY)};
constexpr std::string_view kFlagNames[] = {PONDREL_MAIN_WINDOW_FLAGS(PONDREL_NAME_ENTRY)};
constexpr std::string_view kLengthNames[] = {PONDREL_MAIN_WINDOW_LENGTHS(PONDREL_NAME_ENTRY)};
#undef PONDREL_NAME_ENTRY

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool is_ours(std::string_view name) {
  return listed(kTextNames, name) || listed(kStringNames, name) || listed(kFlagNames, name) ||
         listed(kLengthNames, name) ||
         std::find(kMainCallbackNames.begin(), kMainCallbackNames.end(), name) != kMainCallbackNames.end() ||
         name == "machines" || name == "recent_connections" || name == "input_device_rows" ||
         name == "language_options";
}

}  // namespace

std::string_view main_text_name(MainText p) { return kTextNames[static_cast<std::size_t>(p)]; }
std::string_view main_string_name(MainString p) { return kStringNames[static_cast<std::size_t>(p)]; }
std::string_view main_flag_name(MainFlag p) { return kFlagNames[static_cast<std::size_t>(p)]; }
std::string_view main_length_name(MainLength p) { return kLengthNames[static_cast<std::size_t>(p)]; }

std::string_view used_spelling(std::string_view name) {
  if (is_ours(name)) return name;
  for (const Spelling& s : kMainWindowSpellings)
    if (s.other == name) return s.used;
  return name;
}

}  // namespace pondrel::gui
