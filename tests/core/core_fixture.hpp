#pragma once
// A core state as start-up builds it, over files in a private folder, on a
// simulated desk of its own, and a clock that moves only when a test ticks it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/atomic_file.hpp"
#include "common/clock.hpp"
#include "common/random.hpp"
#include "common/record.hpp"
#include "core/input_side.hpp"
#include "core/start_up.hpp"
#include "core/tick.hpp"
#include "core_ipc/core_command.hpp"
#include "core_ipc/ipc_files.hpp"
#include "support/sim_desk.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::core::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CoreFixture : public ::testing::Test {
 protected:
  CoreFixture() {
    fs::path app = dir / "Pondrel";
    inputs.paths.app_config = app / "app_config.bin";
    inputs.paths.peer_credentials = app / "peer_credentials.bin";
    inputs.paths.screen_layout = app / "screen_layout.bin";
    inputs.paths.input_devices = app / "input_devices.bin";
    inputs.paths.commands_dir = app / "ipc" / "commands";
    inputs.paths.gui_commands_dir = app / "ipc" / "gui_commands";
    inputs.paths.status_file = app / "ipc" / "core_state.bin";
    inputs.paths.clipboard_cache = app / "clipboard-cache";
    inputs.machine_name = "Studio Mac";
    inputs.screen_size = {2560, 1440};
    inputs.system_language = [this] { return system_language; };
    inputs.random = &random;
  }
  // Start-up as the main task runs it, up to the main loop.
  CoreState& start() {
    auto built = build_core_state(inputs, clock);
    EXPECT_TRUE(built.has_value());
    state.emplace(std::move(*built));
    create_capture_context(*state);
    state->timers.reset(clock.now());
    return *state;
  }

  // Runs ticks 100 ms apart for the given time; whether the loop went on.
  bool run_for(std::chrono::milliseconds span) {
    for (auto t = 0ms; t < span; t += 100ms) {
      clock.advance(100ms);
      if (run_tick(*state) == LoopControl::Stop) return false;
    }
    return true;
  }

  void write_command(const std::string& name, const core_ipc::CoreCommand& command) {
    write_raw(name, record::encode(command));
  }
  void write_raw(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(write_file_atomic(inputs.paths.commands_dir / name, bytes));
  }

  std::optional<core_ipc::CoreStatus> status() const {
    return core_ipc::read_core_status_file(inputs.paths.status_file);
  }

  pondrel::testing::TempDir dir{"pondrel-core"};
  // The capture context hides and shows the cursor on the desk.
  pondrel::testing::SimDesk desk{dir.path()};
  ManualClock clock;
  SeededRandom random{7};
  config::UiLanguage system_language = config::UiLanguage::English;
  StartInputs inputs;
  std::optional<CoreState> state;
};

}  // namespace pondrel::core::testing
