#pragma once
// GuiState: the one mutable record the GUI's threads share, behind one
// mutex. The UI thread and the update-check thread lock it briefly; the
// status thread only hands its handle on. Every field changes only under
// the lock (SharedGuiState::lock).
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "config/app_config.hpp"
#include "core_ipc/core_status.hpp"
#include "updater/update_info.hpp"

namespace pondrel::gui {

// An update on offer, as the update check hands it to the UI thread.
using UpdateInfo = updater::UpdateInfo;

// Where a screen stood when its drag began, and the preview transform then
// in force: the drag is measured against these, so the preview's own
// re-fitting never moves the screen under the pointer.
struct DragBase {
  std::int32_t base_x = 0;
  std::int32_t base_y = 0;
  float origin_x = 0;
  float origin_y = 0;
  float zoom = 0;
  bool operator==(const DragBase&) const = default;
};

// The screen a pointer press grabbed (its node key and id), the grab point
// inside it in layout units, and the preview transform at the press.
struct PointerDrag {
  std::string key;
  screen_layout::ScreenNodeId node;
  float grab_x = 0;
  float grab_y = 0;
  float origin_x = 0;
  float origin_y = 0;
  float zoom = 0;
  bool operator==(const PointerDrag&) const = default;
};

struct GuiState {
  config::AppConfig config;
  std::optional<core_ipc::CoreStatus> status;
  std::optional<std::uint64_t> status_fingerprint;
  bool sharing_enabled = false;
  bool requested_sharing = false;
  std::optional<Clock::Instant> requested_sharing_at;
  bool layout_drag_active = false;
  std::optional<Clock::Instant> layout_drag_since;
  std::map<std::string, DragBase> drag_bases;
  std::optional<PointerDrag> pointer_drag;
  bool hidden_to_tray = false;
  std::optional<Clock::Instant> minimize_guard_until;
  std::optional<UpdateInfo> pending_update;
};

// The state as start-up makes it: the loaded settings, and the sharing the
// start-up itself asks the core for as the wanted (and requested) state, so
// the first fresh status does not switch it back.
GuiState new_gui_state(config::AppConfig config, bool sharing_wanted);

class SharedGuiState {
 public:
  explicit SharedGuiState(GuiState initial) : state_(std::move(initial)) {}
  SharedGuiState(const SharedGuiState&) = delete;
  SharedGuiState& operator=(const SharedGuiState&) = delete;

  class Locked {
   public:
    explicit Locked(SharedGuiState& owner) : lock_(owner.mutex_), state_(owner.state_) {}
    GuiState* operator->() { return &state_; }
    GuiState& operator*() { return state_; }

   private:
    std::unique_lock<std::mutex> lock_;
    GuiState& state_;
  };

  Locked lock() { return Locked(*this); }
  // Whether another holder has it now; for tests that check lock spans.
  bool held_elsewhere() {
    if (!mutex_.try_lock()) return true;
    mutex_.unlock();
    return false;
  }

 private:
  std::mutex mutex_;
  GuiState state_;
};

}  // namespace pondrel::gui
