#include "gui/main_window_view.hpp"

namespace pondrel::gui {

namespace {

#define PONDREL_NAME_ENTRY(name) #name,
constexpr std::string_view kTextNames[] = {PONDREL_MAIN_WINDOW_TEXTS(PONDREL_NAME_ENTRY)};
constexpr std::string_view kStringNames[] = {PONDREL_MAIN_WINDOW_STRINGS(PONDREL_NAME_ENTRY)};
constexpr std::string_view kFlagNames[] = {PONDREL_MAIN_WINDOW_FLAGS(PONDREL_NAME_ENTRY)};
constexpr std::string_view kLengthNames[] = {PONDREL_MAIN_WINDOW_LENGTHS(PONDREL_NAME_ENTRY)};
#undef PONDREL_NAME_ENTRY

}  // namespace

std::string_view main_text_name(MainText p) { return kTextNames[static_cast<std::size_t>(p)]; }
std::string_view main_string_name(MainString p) { return kStringNames[static_cast<std::size_t>(p)]; }
std::string_view main_flag_name(MainFlag p) { return kFlagNames[static_cast<std::size_t>(p)]; }
std::string_view main_length_name(MainLength p) { return kLengthNames[static_cast<std::size_t>(p)]; }

}  // namespace pondrel::gui
