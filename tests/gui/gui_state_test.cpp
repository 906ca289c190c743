#include <gtest/gtest.h>
#include <sys/wait.h>

#include "gui/actions.hpp"
#include "gui/gui_state.hpp"
#include "gui/home_fixture.hpp"
#include "gui/language.hpp"
#include "gui/recording_view.hpp"
#include "support/log_capture.hpp"
#include "support/wait.hpp"

namespace pondrel::gui {
namespace {

using namespace std::chrono_literals;
using testing::RecordingView;

TEST(GuiStateStart, StartsWithTheSharingTheStartUpAsksFor) {
  for (bool wanted : {true, false}) {
    GuiState s = new_gui_state(config::AppConfig{}, wanted);
    EXPECT_EQ(s.sharing_enabled, wanted);
    EXPECT_EQ(s.requested_sharing, wanted);
    EXPECT_FALSE(s.requested_sharing_at);
    EXPECT_FALSE(s.status || s.status_fingerprint || s.layout_drag_active || s.pointer_drag || s.hidden_to_tray ||
                 s.minimize_guard_until || s.pending_update);
    EXPECT_TRUE(s.drag_bases.empty());
  }
}

struct Titles {
  std::vector<std::pair<std::string, std::string>> seen;
  TrayHandle::TitleSink sink() {
    return [this](const std::string& a, const std::string& b) { seen.emplace_back(a, b); };
  }
};

TEST(MainWindowActions, ShowRaisesAgainLaterButNotOverADialogGuardsMinimiseAndRetitlesTheTray) {
  ManualClock clock;
  ManualUiLoop loop(clock);
  RecordingView view;
  view.language = language_selector_index(UiLanguage::German);
  SharedGuiState state(new_gui_state({}, true));
  state.lock()->hidden_to_tray = true;
  Titles titles;
  TrayHandle tray(titles.sink());

  auto shown_at = clock.now();
  show_main_window(view, state, tray, loop);
  EXPECT_EQ(view.shown, 1);
  EXPECT_FALSE(state.lock()->hidden_to_tray);
  EXPECT_EQ(state.lock()->minimize_guard_until, shown_at + 1500ms);
  ASSERT_EQ(titles.seen.size(), 1u);
  EXPECT_EQ(titles.seen[0], (std::pair<std::string, std::string>{"In Tray minimieren", "Beenden"}));
  loop.advance(59ms);
  EXPECT_EQ(view.shown, 1);
  loop.advance(1ms);
  EXPECT_EQ(view.shown, 2);
  loop.advance(120ms);
  EXPECT_EQ(view.shown, 3);
  loop.advance(240ms);
  EXPECT_EQ(view.shown, 4);
  EXPECT_EQ(loop.pending_timers(), 0u);

  // Closed again at once: the dialog that asks what to do stays in front,
  // the later raises leave the window under it.
  show_main_window(view, state, tray, loop);
  EXPECT_EQ(view.shown, 5);
  view.set_flag(MainFlag::close_dialog_open, true);
  loop.advance(420ms);
  EXPECT_EQ(view.shown, 5);
  EXPECT_EQ(loop.pending_timers(), 0u);
  view.set_flag(MainFlag::close_dialog_open, false);

  hide_main_window_to_tray(view, state, tray);
  EXPECT_EQ(view.hidden, 1);
  EXPECT_TRUE(state.lock()->hidden_to_tray);
  EXPECT_EQ(titles.seen.back(), (std::pair<std::string, std::string>{"Fenster anzeigen", "Beenden"}));
}

using OpenerTest = testing::HomeTest;

TEST_F(OpenerTest, OpensThroughTheSystemOpenerAndReapsIt) {
  open_external_url("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return !desk_.read("open.log").empty(); }));
  EXPECT_EQ(desk_.read("open.log"), "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility\n");
  // The opener has ended and been waited for: no child of ours is left,
  // not even as a zombie.
  EXPECT_TRUE(pondrel::testing::wait_until([] {
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
  }));
}

TEST_F(OpenerTest, OnlyAFailureToStartTheOpenerIsLogged) {
  pondrel::testing::LogCapture log("warn");
  ::setenv("PONDREL_FAKE_OPEN_STATUS", "1", 1);
  open_external_url("https://example.invalid/rejected");
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return !desk_.read("open.log").empty(); }));
  ::unsetenv("PONDREL_FAKE_OPEN_STATUS");
  EXPECT_FALSE(log.contains("failed to open external URL"));

  ::setenv("PONDREL_TOOL_ROOT", (home_ / "no-tools").c_str(), 1);
  open_external_url("https://pondrel.app");
  EXPECT_EQ(log.count("[gui:app] failed to open external URL: "), 1u);
}

}  // namespace
}  // namespace pondrel::gui
