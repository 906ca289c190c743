#pragma once
// One update check, start to end, blocking: the weekly gate (automatic
// checks only), the manifest from the first update server that gives a body
// (built-in client, then the curl tool, per server), the state file's
// last-check time, and the decision whether the manifest offers something
// newer that the user has not dismissed.
//
// A caller may rely on: nothing is fetched for a Skipped outcome; the
// last-check time changes only once a manifest was read and parsed; a
// manifest without a version, or with one not newer than the running one,
// gives NotNewer whatever else it holds.
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "common/clock.hpp"
#include "updater/fetch.hpp"
#include "updater/manifest.hpp"
#include "updater/update_info.hpp"
#include "updater/update_settings.hpp"
#include "updater/update_state.hpp"
#include "updater/update_texts.hpp"

namespace pondrel::updater {

// A check runs once this much time has passed since the last one.
inline constexpr std::int64_t kCheckIntervalMs = 7LL * 24 * 60 * 60 * 1000;

struct CheckContext {
  const Clock* clock = &system_clock();
  std::filesystem::path state_file = update_state_path();
  UpdateSettings settings = update_settings_from_env();
  Fetchers fetchers;
};

UpdateCheckOutcome check_for_update(bool manual, UiLanguage language, const CheckContext& ctx = {});

// The offer a parsed manifest makes to this UI language; NotNewer or a
// failure text otherwise. Pure: the gate and the state file are the
// caller's.
UpdateCheckOutcome decide_offer(const UpdateManifest& manifest, bool manual,
                                const std::optional<std::string>& dismissed_version, UiLanguage language);

}  // namespace pondrel::updater
