#pragma once
// The update check's thread: started once by the GUI start (automatic) and
// by the main window's "check for updates" (manual); each call runs its own
// thread pondrel-update-check, which nobody waits for, and hands its one
// outcome to the UI thread, where the offer takes it if the main window is
// still there.
#include <functional>
#include <memory>

#include "gui/gui_state.hpp"
#include "gui/ui_loop.hpp"
#include "gui/update_offer.hpp"
#include "updater/check.hpp"

namespace pondrel::gui {

using UpdateCheckFn = std::function<updater::UpdateCheckOutcome(bool manual, config::UiLanguage language)>;

struct UpdateCheckDeps {
  std::weak_ptr<UpdateOffer> offer;
  SharedGuiState* state = nullptr;
  UiLoop* loop = nullptr;
  // updater::check_for_update with its usual context when empty.
  UpdateCheckFn check;
};

// Returns at once; a thread that can't be started is logged.
void spawn_update_check(const UpdateCheckDeps& deps, bool manual);

// The thread's body: the language from the settings, the check, the
// hand-over.
void run_update_check(const UpdateCheckDeps& deps, bool manual);

}  // namespace pondrel::gui
