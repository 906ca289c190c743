#pragma once
// Saving the user's settings: app_config.bin written the way the core
// writes it (a private temporary file renamed over the old one, in a
// private folder), and the share name and password handed to the core,
// which is started again when it is not healthy.
//
// A caller may rely on: save_settings keeps the GuiState lock only while it
// changes the settings record; any wait for the core happens off the
// calling thread, and the settings command it wrote survives that restart.
#include <cstdint>
#include <functional>
#include <string>

#include "common/error.hpp"
#include "config/app_config.hpp"
#include "gui/core_health.hpp"
#include "gui/core_line.hpp"
#include "gui/gui_state.hpp"

namespace pondrel::gui {

// Writes the whole record to app_config.bin. The GUI's record may carry an
// id it made before its core stored one; the stored id is kept (see
// config::save_app_config) and the record takes it.
Result<void> save_app_config(config::AppConfig& config);

// How save_settings reaches the core; tests replace the parts.
struct CoreKeeper {
  // Where the settings command goes; nothing is sent without it.
  CoreLine* core = nullptr;
  // The core answers and its status is fresh.
  std::function<bool()> healthy;
  // Makes sure it runs, keeping command files from that time on.
  std::function<Result<CoreStartOutcome>(std::int64_t keep_commands_from_ms)> ensure;
  // Runs work away from the UI thread.
  std::function<void(std::function<void()>)> in_background;
  std::function<Result<void>(config::AppConfig&)> save = save_app_config;
};
// The real parts, sending over core (and the restart's Shutdown too).
CoreKeeper default_core_keeper(CoreLine* core);

// The settings dialog's save: nothing when both values are unchanged.
void save_settings(SharedGuiState& state, const std::string& share_name, const std::string& password,
                   const CoreKeeper& keeper);

}  // namespace pondrel::gui
