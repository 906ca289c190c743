#include "gui/update_check.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "common/log.hpp"

namespace pondrel::gui {

namespace {
const log::Logger kUpdateCheckLog("pondrel::gui_app");
}  // namespace

void run_update_check(const UpdateCheckDeps& deps, bool manual) {
  config::UiLanguage language = deps.state->lock()->config.language;
  updater::UpdateCheckOutcome outcome =
      deps.check ? deps.check(manual, language) : updater::check_for_update(manual, language);
  deps.loop->post([offer = deps.offer, outcome = std::move(outcome), manual] {
    if (auto o = offer.lock()) o->take_outcome(outcome, manual);
  });
}

void spawn_update_check(const UpdateCheckDeps& deps, bool manual) {
  try {
    std::thread([deps, manual] {
      ::pthread_setname_np(::pthread_self(), "pondrel-update-");  // the first 15 of pondrel-update-check
      run_update_check(deps, manual);
    }).detach();
  } catch (const std::system_error& e) {
    kUpdateCheckLog.warn("[gui:app] failed to spawn update check: {}", e.what());
  }
}

}  // namespace pondrel::gui
