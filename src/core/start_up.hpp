#pragma once
// The first phase of the core's main task: the persisted state loaded and
// made ready for this run, the core state built, the channels made.
#include <functional>

#include "common/error.hpp"
#include "common/random.hpp"
#include "common/stale_temp_files.hpp"
#include "config/app_config.hpp"
#include "core/core_state.hpp"
#include "mac/machine/processes.hpp"

namespace pondrel::core {

// What start-up reads from the machine; tests hand in their own.
struct StartInputs {
  CorePaths paths;
  std::string machine_name;
  ScreenSize screen_size;
  // Asked only when there are no settings yet.
  std::function<config::UiLanguage()> system_language;
  RandomSource* random = &os_random();
  // Tells whether the writer of a left-over temporary file is still at work.
  ProcessLookup process_lookup = mac::machine::process_seen;
};

StartInputs start_inputs_from_machine();

// Removes the temporary files that writers killed mid-write left in the
// core's folders (see stale_temp_files.hpp); logs how many.
void remove_left_over_temp_files(const StartInputs& in);

// Settings, with a device id that stays: a new id is written back at once,
// or every start without the file would be another machine to its peers.
// A settings file that is there but can't be used is moved aside first (or,
// when it can't be, left alone and not written); see state_file.hpp.
config::AppConfig load_start_settings(const StartInputs& in, const Clock& clock);

// The stored (or default) layout made ready for this run: one local screen
// of the current size, labelled with the machine name, carrying the device
// id, offline and not shared until a GUI attaches; compacted and saved. An
// unusable layout file is moved aside (or left alone) as the settings are.
screen_layout::ScreenLayout load_start_layout(const StartInputs& in, const std::string& device_id,
                                              const Clock& clock);

// Loading, layout, devices, peers, channels, network state and the running
// flag (start-up steps up to the permission notices), then the parked
// receivers taken out. Fails only when a receiver is missing.
Result<CoreState> build_core_state(const StartInputs& in, const Clock& clock);

// Moves the parked receivers into the core state.
Result<void> take_parked_receivers(CoreState& state);

}  // namespace pondrel::core
