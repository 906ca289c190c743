#pragma once
// Everything the core's main task owns. It changes only inside a tick of the
// main loop, so no lock guards it; what other threads need is handed out
// through the shared handles at the end.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clipboard_engine/screenshot_offer.hpp"
#include "clipboard_traffic/clipboard_side.hpp"
#include "common/cancel_signal.hpp"
#include "common/channel.hpp"
#include "common/clock.hpp"
#include "common/idle_shortcut.hpp"
#include "config/app_config.hpp"
#include "config/input_devices.hpp"
#include "config/peer_credentials.hpp"
#include "core/recent_events.hpp"
#include "core/shared_layout.hpp"
#include "core/tick_offload.hpp"
#include "core_ipc/core_status.hpp"
#include "discovery/lan_discovery.hpp"
#include "incoming_dispatch/clipboard_lanes.hpp"
#include "input/capture_context.hpp"
#include "input/route_types.hpp"
#include "mac/input/capture_thread.hpp"
#include "mac/input_devices/device_info.hpp"
#include "mac/input_devices/hid_devices.hpp"
#include "mac/machine/machine.hpp"
#include "platform/folder_watch.hpp"
#include "peer_link/net_state.hpp"
#include "screen_layout/arrangement.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::core {

namespace fs = std::filesystem;

using mac::machine::ScreenSize;

// The files the core reads and writes; tests point them elsewhere.
struct CorePaths {
  fs::path app_config;
  fs::path peer_credentials;
  std::optional<fs::path> screen_layout;  // none without a home folder
  std::optional<fs::path> input_devices;  // none without a home folder
  fs::path commands_dir;
  fs::path gui_commands_dir;  // the GUI's own command folder, beside commands_dir
  fs::path status_file;
  fs::path clipboard_cache;

  static CorePaths from_home();
  // Where whole-file writes of the core and the GUI leave their temporary
  // files: the folders of the state files, the status file and both
  // command folders.
  std::vector<fs::path> temp_file_folders() const;
};

// The GUI program as the core sees it: attached while its heartbeats come.
struct GuiSession {
  std::optional<std::string> session_id;
  std::optional<Clock::Instant> last_heartbeat;
  bool attached() const { return last_heartbeat.has_value(); }
};

inline constexpr std::chrono::milliseconds kTickPeriod{100};
inline constexpr std::chrono::seconds kGuiSessionTimeout{4};
inline constexpr std::chrono::seconds kHidListingPeriod{2};
inline constexpr std::chrono::seconds kShareStateRefreshPeriod{5};
inline constexpr std::chrono::seconds kPermissionRetryPeriod{5};
// The status is looked at this often, and written when it changed.
inline constexpr std::chrono::milliseconds kStatusPeriod{250};
// How long the stop waits for the injection thread to let go of the keys
// and buttons it holds for peers; woken by the stop, it takes milliseconds.
inline constexpr std::chrono::seconds kInjectLetGoWait{2};
// Unchanged contents are written again on the first tick this long after
// the last write, so the GUI still sees the file's time stamp move (it calls
// the status stale after 2.5 s).
inline constexpr std::chrono::seconds kStatusRefreshPeriod{1};

// Set when the main loop starts; each restarts when its step runs.
struct LoopTimers {
  Clock::Instant hid_listing{};
  Clock::Instant share_state_refresh{};
  Clock::Instant permission_retry{};
  Clock::Instant status_check{};
  Clock::Instant status_write{};

  void reset(Clock::Instant now) {
    hid_listing = share_state_refresh = permission_retry = status_check = status_write = now;
  }
};

// The local keyboards and mice, with the user's sharing switches.
using LocalInputDevices = std::vector<mac::input_devices::InputDeviceInfo>;

// What the network events applied on one tick leave to do once for all of
// them, after the last: a flood of layouts is merged one by one, but saved,
// published and broadcast once a tick.
struct EventFollowUp {
  bool layout_changed = false;    // publish, save, refresh the known peers
  bool broadcast_layout = false;  // to every peer
  bool devices_changed = false;   // a peer switched the sharing of local devices
  std::vector<SocketAddr> devices_asked;  // peers that asked for the local device list
};

// Who last changed a local input device's sharing, and when.
struct InputSharingStamp {
  std::uint64_t source = 0;
  std::uint64_t version = 0;
};

// Channel ends made by start-up that wait here for the task or thread that
// takes each of them when it starts.
struct TaskChannelEnds {
  incoming_dispatch::LaneFeed clipboard_lanes;                     // clipboard lanes' task
  channel::Sender<wire::IncomingPeerMessage> clipboard_inbound_sender;  // clipboard lanes' task
  channel::Receiver<wire::IncomingPeerMessage> inject;              // input injection
  channel::Receiver<input::RouteItem> capture_route;               // outbound input routing
  // The ways past those two channels while their threads are idle.
  std::shared_ptr<channel::IdleShortcut<input::RouteItem>> capture_route_shortcut;
  std::shared_ptr<channel::IdleShortcut<wire::IncomingPeerMessage>> inject_shortcut;
  channel::Sender<input::InputCapturePermission> permission_report;  // capture context
};

struct CoreState {
  explicit CoreState(const Clock& c) : clock(&c) {}

  const Clock* clock;
  CorePaths paths;

  config::AppConfig config;
  std::string machine_name;
  ScreenSize screen_size;

  screen_layout::ScreenLayout layout;
  // Where the screens stand in the layout that layout's whole stamp stands
  // for: the one merged, stamped by the GUI or proposed here. When the
  // layout departs from it, the core proposes its own (arrangement.hpp).
  screen_layout::Arrangement agreed_arrangement;
  // Judges that departure once a tick; at rest, without remaking the keys.
  screen_layout::DepartureCheck departure_check;
  std::shared_ptr<SharedLayout> shared_layout = std::make_shared<SharedLayout>();

  config::UnsharedInputDevices unshared_devices;
  LocalInputDevices local_devices;
  // Every listing of local_devices goes through it, on the tick and on the
  // offload's thread alike.
  std::shared_ptr<mac::input_devices::HidDeviceLister> hid_lister =
      std::make_shared<mac::input_devices::HidDeviceLister>();
  std::map<std::string, InputSharingStamp> input_sharing_stamps;
  std::shared_ptr<config::KnownPeers> known_peers = std::make_shared<config::KnownPeers>();
  // Remote machines with their input devices, by device id; the network
  // event handling fills it, the status lists it after the local machine.
  std::map<std::string, core_ipc::CoreInputMachine> peer_machines;
  // Each connected peer's local_layout_authoritative, as its connection reported it.
  std::map<std::string, bool> peer_layout_authority;
  // When the link of a machine (by device id) last ended, for the choice of
  // the screen that gives way in a full layout; pruned to the machines the
  // layout shows.
  std::map<std::string, Clock::Instant> link_ended;
  EventFollowUp follow_up;
  // The last event step took events: the main loop looks again before the
  // next tick (net_events.hpp).
  bool events_busy = false;

  std::shared_ptr<peer_link::NetState> net;
  channel::Receiver<peer_link::CoreEvent> events;
  TaskChannelEnds task_ends;
  // The clipboard's one shared record (pasteboard, outlet, offer tables),
  // the engine's state and the reply routes. The screenshot service holds
  // the record from start-up on; the clipboard's start fills in its outlet.
  clipboard_traffic::ClipboardSide clipboard_side;
  // The clipboard engine's copy of the clipboard stop signal, until the
  // engine takes it; the network state holds the copy that core stop fires.
  CancelSignal clipboard_stop;
  std::shared_ptr<std::atomic<bool>> core_running = std::make_shared<std::atomic<bool>>(false);
  // Starts the screenshot service for the local screen on a thread of its
  // own; start-up puts the real one here, tests a recorder.
  std::function<void(std::uint64_t request_id, clipboard_engine::ScreenshotRequester who)> start_local_screenshot;

  // The LAN discovery thread, which the stop waits for; none when it was
  // not started.
  std::shared_ptr<discovery::LanDiscoveryThread> lan_discovery;

  bool sharing_enabled = false;
  // Capture's shared handles, the input route state among them.
  std::shared_ptr<input::CaptureContext> capture;
  // The tap thread, which the stop ends and waits for.
  std::unique_ptr<mac::input::CaptureThread> capture_thread = std::make_unique<mac::input::CaptureThread>();
  // Fired by the injection thread once it has let go of what it held for
  // peers and ended; none while it was not started.
  std::optional<CancelSignal> inject_ended;
  // The desktop size the start-up ScreenInfo announces.
  ScreenSize desktop_size;
  GuiSession gui;
  std::vector<std::string> permission_notices;
  RecentEvents recent_events;
  std::uint64_t status_sequence = 0;
  // The status record last written, to tell whether anything changed since.
  std::optional<core_ipc::CoreStatus> last_status;
  LoopTimers timers;
  // The HID listing and the status write off the runtime's threads; none
  // (as in tests) runs both inside the tick.
  std::unique_ptr<TickOffload> offload;
  // Lets an idle tick skip listing the command folder; made at the first
  // tick, when the folder exists.
  std::unique_ptr<platform::FolderWatch> command_watch;
  // The last pass left files that arrived out of order for the next.
  bool commands_pending = false;

  Clock::Instant now() const { return clock->now(); }
};

}  // namespace pondrel::core
