#include "gui/actions.hpp"

#include <memory>

#include "common/log.hpp"
#include "gui/child_windows.hpp"
#include "gui/language.hpp"
#include "mac/opener/opener.hpp"

namespace pondrel::gui {

namespace {

const log::Logger kActionsLog("pondrel::gui_app");

constexpr auto kMinimizeGuard = std::chrono::milliseconds(1500);
constexpr std::chrono::milliseconds kReraiseAfter[] = {std::chrono::milliseconds(60), std::chrono::milliseconds(180),
                                                       std::chrono::milliseconds(420)};

bool dialog_open(const MainWindowView& view) {
  for (std::size_t d = 0; d < kDialogCount; ++d)
    if (view.flag(dialog_open_flag(static_cast<Dialog>(d)))) return true;
  return false;
}

}  // namespace

void show_main_window(MainWindowView& view, SharedGuiState& state, const TrayHandle& tray, UiLoop& loop) {
  view.show_window();
  {
    auto s = state.lock();
    s->hidden_to_tray = false;
    s->minimize_guard_until = loop.clock().now() + kMinimizeGuard;
  }
  // The view outlives the UI loop's timers: both belong to the GUI's run.
  // A dialog opened meanwhile (the window closed again at once asks what
  // to do) stays in front: raising the window over it would hide the
  // question where no window manager keeps a dialog above its window.
  for (auto delay : kReraiseAfter)
    loop.single_shot(delay, [&view] {
      if (!dialog_open(view)) view.show_window();
    });
  set_tray_item_title(tray, selected_language(view), false);
}

void hide_main_window_to_tray(MainWindowView& view, SharedGuiState& state, const TrayHandle& tray) {
  view.hide_window();
  state.lock()->hidden_to_tray = true;
  set_tray_item_title(tray, selected_language(view), true);
}

void open_external_url(const std::string& target) {
  if (auto r = mac::opener::open_with_system(target); !r)
    kActionsLog.warn("[gui:app] failed to open external URL: {}", r.error().text);
}

}  // namespace pondrel::gui
