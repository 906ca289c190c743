#include <gtest/gtest.h>

#include <set>
#include <string>

#include "gui/main_window_view.hpp"

namespace pondrel::gui {
namespace {

TEST(MainWindowSpelling, EachPropertyIsNamedOnceAcrossAllKinds) {
  std::set<std::string> names;
  auto add = [&](std::string_view n) { EXPECT_TRUE(names.insert(std::string(n)).second) << n; };
  for (std::size_t i = 0; i < kMainTextCount; ++i) add(main_text_name(static_cast<MainText>(i)));
  for (std::size_t i = 0; i < kMainStringCount; ++i) add(main_string_name(static_cast<MainString>(i)));
  for (std::size_t i = 0; i < kMainFlagCount; ++i) add(main_flag_name(static_cast<MainFlag>(i)));
  for (std::size_t i = 0; i < kMainLengthCount; ++i) add(main_length_name(static_cast<MainLength>(i)));
  for (auto n : kMainCallbackNames) add(n);
}

TEST(MainWindowSpelling, OtherSpellingsLeadToTheNamesUsed) {
  struct Case {
    const char* other;
    const char* used;
  };
  const Case cases[] = {
      {"screen_tiles", "machines"},
      {"screen_drag_active", "tile_dragging"},
      {"tile_dragging", "tile_dragging"},
      {"close_popups", "popups_dismissed"},
      {"child_windows_dismissed", "popups_dismissed"},
      {"update_available", "update_notice_pending"},
      {"update_notice_visible", "update_notice_pending"},
      {"transfer_active", "status_banner_visible"},
      {"AppButton.strong", "AppButton.dark"},
      // Ours though another definition gives it a link; its links go to open_link.
      {"open_update_link", "open_update_link"},
      {"open_update_url", "open_update_link"},
      {"open_url_requested", "open_link"},
      {"transfer_text", "transfer_text"},
      {"status_badge_width", "status_chip_width"},
      {"selected_node_key", "machine_details_key"},
      {"screen_tile_clicked", "layout_canvas_pressed"},
      {"tile_drag_finished", "tile_drag_committed"},
      {"nothing_like_this", "nothing_like_this"},
  };
  for (const Case& c : cases) EXPECT_EQ(used_spelling(c.other), c.used) << c.other;
}

TEST(MainWindowSpelling, EveryMappedNameIsOneOfOursAndNoOtherSpellingIsOurs) {
  auto ours = [](std::string_view n) { return used_spelling(n) == n; };
  for (const Spelling& s : kMainWindowSpellings) {
    if (s.used.find('.') != std::string_view::npos || s.used.front() < 'a') continue;  // rows and looks
    EXPECT_TRUE(ours(s.used)) << s.used;
    // Another spelling that is ours too is ambiguous; these two are kept as
    // ours on purpose (the table's note says what the other use means).
    if (s.other != "open_update_link" && s.other != "transfer_text") {
      EXPECT_FALSE(ours(s.other)) << s.other;
    }
  }
}

}  // namespace
}  // namespace pondrel::gui
