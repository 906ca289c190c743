#pragma once
// The one description of the main window that the GUI's logic drives: its
// text, flag, length and string properties, its list models with their row
// types, and its callbacks. Every GUI module uses these names and nothing
// else, and the toolkit bridge makes its typed properties from the X-macro
// lists below. Properties carry the window's own names; callbacks carry the
// logic's names, and the bridge's callback table says which of the
// window's signals reaches which of them.
//
// A caller may rely on: each X-macro list names every property of its kind
// exactly once; main_*_name gives the property's name as the window declares
// it; MainWindowView holds a value per property that reads back what was last
// written (the window itself never writes text properties).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pondrel::gui {

// The translated texts, in the order of the language table (text n of a
// language fills the n-th of these).
#define PONDREL_TRANSLATED_TEXTS(X)                                                           \
  X(window_title_text) X(menu_file_text) X(menu_recent_text) X(menu_sharing_text)            \
  X(menu_machines_text) X(menu_help_text) X(check_for_updates_text) X(update_required_text)  \
  X(update_available_text) X(open_update_text) X(close_text) X(shared_input_text)            \
  X(auto_discover_same_name_text) X(running_text) X(dpi_label_text) X(peers_text)            \
  X(current_label_text) X(source_label_text) X(local_label_text) X(optional_hint_text)       \
  X(minimize_text) X(show_window_text) X(quit_text) X(this_device_text)                      \
  X(manual_connect_text) X(connect_text) X(cancel_text) X(settings_text)                     \
  X(run_at_login_text) X(language_text) X(share_name_text) X(password_text)                  \
  X(save_settings_text) X(transfer_text) X(recent_connections_text) X(restore_text)          \
  X(screen_layout_text) X(compact_text) X(stop_text) X(share_text) X(remove_text)            \
  X(input_devices_text) X(no_input_devices_text) X(online_text) X(offline_text)              \
  X(shared_text) X(not_shared_text) X(input_sharing_setting_text) X(current_state_text)      \
  X(start_sharing_text) X(share_input_text) X(stop_sharing_text) X(no_machines_text)         \
  X(keyboards_text) X(mice_text) X(about_title_text) X(official_website_text)                \
  X(app_description_text) X(contact_label_text) X(email_label_text) X(toolkit_credit_text)   \
  X(ok_text) X(open_accessibility_text) X(open_input_monitoring_text)                        \
  X(repair_permissions_text) X(open_firewall_settings_text) X(close_title_text)              \
  X(close_prompt_text)

// Text properties (strings shown to the user): the translated ones first,
// then the fixed ones, the screen-session texts and those the status
// refresh sets.
#define PONDREL_MAIN_WINDOW_TEXTS(X)                                                         \
  PONDREL_TRANSLATED_TEXTS(X)                                                                \
  X(contact_email_text) X(toolkit_url_text) X(share_screen_text)                            \
  X(stop_screen_session_text) X(open_remote_screen_text)                                    \
  X(version_text) X(status_text_text) X(core_details_text) X(local_address_text)            \
  X(dpi_value_text) X(connected_count_text) X(layout_summary_text)                          \
  X(transfer_progress_text) X(permission_notice_text)

// Other string properties: values, not translated texts.
#define PONDREL_MAIN_WINDOW_STRINGS(X)                                                         \
  X(default_font_family) X(configured_share_name) X(configured_password) X(manual_address)    \
  X(dragged_tile_key) X(machine_details_key) X(machine_details_device_id)                     \
  X(machine_details_name_text) X(machine_details_address_text) X(machine_details_state_text)  \
  X(update_version) X(update_url) X(update_notes_text) X(release_notes)

#define PONDREL_MAIN_WINDOW_FLAGS(X)                                                            \
  X(core_running) X(sharing_active) X(stored_sharing_enabled) X(run_at_login)                  \
  X(has_recent_connections) X(input_devices_enabled) X(status_banner_visible)                  \
  X(permission_notice_visible) X(needs_accessibility) X(needs_input_monitoring)                \
  X(needs_input_device_access) X(needs_firewall) X(machine_details_shared)                     \
  X(machine_details_online) X(manual_connect_open) X(recent_connections_open)                  \
  X(machine_details_open) X(settings_window_open) X(about_window_open) X(close_dialog_open)    \
  X(tile_dragging) X(update_required) X(update_panel_open) X(update_notice_pending)            \
  X(update_window_open)

// Lengths in logical pixels.
#define PONDREL_MAIN_WINDOW_LENGTHS(X)                                                         \
  X(status_chip_width) X(manual_connect_button_width) X(sharing_button_width)                 \
  X(minimize_button_width) X(recent_connections_button_width) X(current_button_width)         \
  X(source_button_width) X(accessibility_button_width) X(input_monitoring_button_width)       \
  X(repair_permissions_button_width) X(firewall_button_width) X(permission_notice_height)     \
  X(drag_offset_x) X(drag_offset_y) X(machine_details_x) X(machine_details_y)                 \
  X(child_window_x) X(child_window_y) X(update_panel_height)

#define PONDREL_ENUM_ENTRY(name) name,
enum class MainText : std::uint8_t { PONDREL_MAIN_WINDOW_TEXTS(PONDREL_ENUM_ENTRY) };
enum class MainString : std::uint8_t { PONDREL_MAIN_WINDOW_STRINGS(PONDREL_ENUM_ENTRY) };
enum class MainFlag : std::uint8_t { PONDREL_MAIN_WINDOW_FLAGS(PONDREL_ENUM_ENTRY) };
enum class MainLength : std::uint8_t { PONDREL_MAIN_WINDOW_LENGTHS(PONDREL_ENUM_ENTRY) };
#undef PONDREL_ENUM_ENTRY

#define PONDREL_COUNT_ENTRY(name) +1
inline constexpr std::size_t kMainTextCount = 0 PONDREL_MAIN_WINDOW_TEXTS(PONDREL_COUNT_ENTRY);
inline constexpr std::size_t kMainStringCount = 0 PONDREL_MAIN_WINDOW_STRINGS(PONDREL_COUNT_ENTRY);
inline constexpr std::size_t kMainFlagCount = 0 PONDREL_MAIN_WINDOW_FLAGS(PONDREL_COUNT_ENTRY);
inline constexpr std::size_t kMainLengthCount = 0 PONDREL_MAIN_WINDOW_LENGTHS(PONDREL_COUNT_ENTRY);
#undef PONDREL_COUNT_ENTRY

std::string_view main_text_name(MainText p);
std::string_view main_string_name(MainString p);
std::string_view main_flag_name(MainFlag p);
std::string_view main_length_name(MainLength p);

// One keyboard or mouse of a machine, as the device lists show it.
struct InputDeviceEntry {
  std::string input_device_id;
  std::string kind_text;  // "Keyboard" or "Mouse"
  std::string name;
  std::string owner_name;
  std::string owner_device_id;
  bool shared = false;
  bool operator==(const InputDeviceEntry&) const = default;
};

// One screen of the layout preview; the rows of `machines`.
struct ScreenTileRow {
  std::vector<InputDeviceEntry> keyboards;
  std::vector<InputDeviceEntry> mice;
  std::string address_text;
  std::string identity_key;
  std::string label;
  std::string device_id;
  std::string resolution_text;
  std::string position_text;
  std::string state_text;
  float x = 0, y = 0, width = 0, height = 0;
  bool remote = false;
  bool current = false;  // the focus device's screen
  bool source = false;   // the source (extra) device's screen
  bool enabled = false;
  bool online = false;
  bool operator==(const ScreenTileRow&) const = default;
};

// One restorable screen of the recent-connections list.
struct RecentConnectionEntry {
  std::string identity_key;
  std::string label;
  std::string details_text;
  bool operator==(const RecentConnectionEntry&) const = default;
};

// Callbacks of the window, by the logic's names. The window calls the
// handler that start-up stored; a missing handler means nothing happens.
struct MainWindowCallbacks {
  std::function<void(bool)> gui_autostart_changed;
  std::function<void()> update_check_requested;
  std::function<void()> popups_dismissed;
  std::function<void()> update_prompt_dismissed;
  std::function<void(const std::string&)> screen_layout_applied;
  std::function<void()> minimize_requested;
  std::function<void(const std::string&)> language_selected;
  // A press on the layout canvas: canvas x, y, window x, y, button kind.
  std::function<void(float, float, float, float, int)> screen_tile_clicked;
  // The pointer held down on the canvas moved: canvas x, y.
  std::function<void(float, float)> layout_pointer_moved;
  std::function<void(const std::string&)> manual_connect;
  std::function<void()> open_accessibility_settings;
  std::function<void()> machine_details_requested;
  std::function<void()> open_firewall_settings;
  std::function<void()> open_input_monitoring_settings;
  std::function<void()> manual_connect_requested;
  std::function<void()> open_website;
  std::function<void()> recent_connections_requested;
  std::function<void(const std::string&)> open_link;  // a link of the release notes
  std::function<void()> open_update_link;               // the offered update's own address
  std::function<void()> quit_requested;
  std::function<void()> check_for_updates;
  std::function<void(const std::string&)> screenshot_requested;
  std::function<void(const std::string&)> screen_layout_edited;
  std::function<void(const std::string&, const std::string&)> settings_submitted;
  std::function<void(const std::string&)> tile_drag_started;
  // A dragged tile moved: its key and its offset on the canvas so far.
  std::function<void(const std::string&, float, float)> tile_drag_moved;
  // A dragged tile let go: its key and its offset on the canvas.
  std::function<void(const std::string&, float, float)> tile_drag_finished;
  std::function<void(const std::string&)> screen_tile_settle_requested;
  std::function<void(const std::string&, bool)> layout_and_sharing_applied;
  std::function<void(bool)> sharing_set_requested;
  std::function<void(const std::string&, const std::string&)> settings_edited;
  std::function<void()> about_requested;
  std::function<void(const std::string&, const std::string&, bool)> input_device_sharing_toggled;
  std::function<void()> sharing_toggle_requested;
  // The window's own close request; true keeps it shown.
  std::function<bool()> close_requested;
};

// The main window as the logic sees it. Implemented by the toolkit bridge
// and by the tests' recording view; called on the UI thread only.
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;

  virtual void set_text(MainText p, std::string value) = 0;
  virtual std::string text(MainText p) const = 0;
  virtual void set_string(MainString p, std::string value) = 0;
  virtual std::string string(MainString p) const = 0;
  virtual void set_flag(MainFlag p, bool value) = 0;
  virtual bool flag(MainFlag p) const = 0;
  virtual void set_length(MainLength p, double value) = 0;
  virtual double length(MainLength p) const = 0;

  virtual void set_machines(std::vector<ScreenTileRow> rows) = 0;
  virtual void set_recent_connections(std::vector<RecentConnectionEntry> rows) = 0;
  virtual void set_input_device_rows(std::vector<InputDeviceEntry> rows) = 0;
  virtual std::vector<InputDeviceEntry> input_device_rows() const = 0;
  virtual void set_language_options(std::vector<std::string> names) = 0;
  virtual void set_language_index(int index) = 0;
  virtual int language_index() const = 0;

  // The platform window: shown and brought to the front (un-minimised,
  // out of full screen), or hidden; a failure to hide is not reported.
  virtual void show_window() = 0;
  virtual void hide_window() = 0;

  MainWindowCallbacks callbacks;
};

}  // namespace pondrel::gui
