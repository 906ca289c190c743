#pragma once
// Status messages set by the GUI's logic and the badge that shows them:
// each case starts from a badge fitted to "Running" (91 px, as the status
// refresh leaves it while the core runs), sets a message through the logic,
// and checks the message and the badge's width afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <span>

#include "gui/display.hpp"
#include "gui/recording_view.hpp"

namespace pondrel::gui::testing {

struct StatusMessageCase {
  const char* name;
  std::function<void()> act;
  const char* shown;
  double width;
};

inline void expect_badge_follows_the_message(RecordingView& view, std::span<const StatusMessageCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view.set_text(MainText::running_text, "Running");
    view.set_flag(MainFlag::core_running, true);
    fit_status_badge(view);
    ASSERT_DOUBLE_EQ(view.length(MainLength::status_chip_width), 7 * 7 + 42);
    c.act();
    EXPECT_EQ(view.text(MainText::status_text_text), c.shown);
    EXPECT_FALSE(view.flag(MainFlag::core_running));
    EXPECT_DOUBLE_EQ(view.length(MainLength::status_chip_width), c.width);
  }
}

}  // namespace pondrel::gui::testing
