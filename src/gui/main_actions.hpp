#pragma once
// The handlers behind the main window's own actions: sharing on and off,
// run at login, manual connect, settings edits, input-device sharing,
// screenshots, quitting, and the web pages and System Settings panes it
// opens. Each action becomes at most one command file for the core, a
// change of GuiState and updates of the window's properties. All run on
// the UI thread.
//
// A caller may rely on: a handler does nothing once the window is gone,
// except quitting, which always ends the loop; no handler retries a failed
// command; peer_credentials.bin that could not be read is never written
// over; only https (and, for the About window's address, mailto) links and
// the three fixed System Settings panes reach the opener.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/socket_addr.hpp"
#include "config/app_config.hpp"
#include "core_ipc/core_command.hpp"
#include "gui/core_line.hpp"
#include "gui/gui_state.hpp"
#include "gui/main_window_view.hpp"
#include "gui/settings_save.hpp"
#include "gui/tray.hpp"
#include "gui/ui_loop.hpp"

namespace pondrel::gui {

inline constexpr std::uint16_t kDefaultPeerPort = 19877;
inline constexpr std::string_view kAccessibilityPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
inline constexpr std::string_view kInputMonitoringPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent";
inline constexpr std::string_view kFirewallPane =
    "x-apple.systempreferences:com.apple.preference.security?Firewall";
inline constexpr std::string_view kMakerWebsite = "https://pondrel.app";

// The settings dialog's last values, numbered so a burst of edits saves once.
struct SettingsDraft {
  std::uint64_t revision = 0;
  std::string share_name;
  std::string password;
};

struct MainActionDeps {
  MainWindowView* view = nullptr;  // null once the window is gone
  SharedGuiState* state = nullptr;
  TrayHandle* tray = nullptr;
  UiLoop* loop = nullptr;  // null: no timers (the edit debounce schedules nothing)
  // Where every command for the core goes (quitting closes it); nothing is
  // sent without it.
  CoreLine* core = nullptr;
  // Each empty one takes the real thing.
  std::function<Result<void>(config::AppConfig&)> save_config;
  std::function<Result<void>(bool)> sync_autostart;
  std::function<bool()> autostart_enabled;
  std::function<void(const std::string&)> open_url;
  std::function<void(SharedGuiState&, const std::string&, const std::string&)> save_settings;
  std::function<void()> remove_tray_item;
  std::function<void()> quit_event_loop;
  std::filesystem::path peer_credentials_file;  // config_file_path("peer_credentials.bin") when empty
  std::shared_ptr<SettingsDraft> draft = std::make_shared<SettingsDraft>();
};

// The window, GuiState and tray after the user chose a sharing state: the
// choice is shown at once and recorded as requested now.
void apply_sharing_state(const MainActionDeps& deps, bool enabled);
void toggle_sharing(const MainActionDeps& deps);
void set_sharing(const MainActionDeps& deps, bool enabled);

void set_gui_autostart(const MainActionDeps& deps, bool enabled);

// "1.2.3.4:5", "[v6]:5", or either without a port (19877 then; a text with
// ':' but neither '[' nor '.' is a bare IPv6 address). Trimmed first.
std::optional<SocketAddr> parse_manual_address(std::string_view text);
void on_manual_connect(const MainActionDeps& deps, const std::string& text);

void settings_save_requested(const MainActionDeps& deps, const std::string& share_name, const std::string& password);
// Saves 350 ms after the last of a burst of edits.
void settings_edited(const MainActionDeps& deps, const std::string& share_name, const std::string& password);

void toggle_input_device_sharing(const MainActionDeps& deps, const std::string& owner, const std::string& input,
                                 bool shared);
void request_screenshot(const MainActionDeps& deps, const std::string& node_key);
// Sharing off for the core as the GUI's last command (the line closes with
// it), the tray item gone, the loop ended.
void quit_app(const MainActionDeps& deps);

// Where a link comes from decides what it may be: links from the outside
// world (update manifest, notes, peers) must be https; the About window's
// contact address may also be mailto. Anything else is refused with one
// log line.
enum class LinkSource { Outside, AboutContact };
bool link_allowed(std::string_view target, LinkSource source);
void open_checked_link(const MainActionDeps& deps, const std::string& target, LinkSource source);
// The About window's three links: the maker's site, its contact address
// and the UI toolkit's page.
enum class AboutLink { Website, Email, Toolkit };
void open_about_link(const MainActionDeps& deps, AboutLink link);
// The System Settings panes, opened as they stand.
void open_settings_pane(const MainActionDeps& deps, std::string_view pane);

// Binds the window's callbacks that these handlers answer. The handlers
// hold deps by value; view and state must outlive the callbacks.
void bind_main_actions(const MainActionDeps& deps, MainWindowCallbacks& callbacks);

}  // namespace pondrel::gui
