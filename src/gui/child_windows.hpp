#pragma once
// The GUI's small windows (close-to-tray, About, manual connect, settings,
// recent connections, machine details): opened centred over the main
// window or at the pointer, attached to it as child windows, filled from
// the main window's properties, and closed after their buttons with a
// short delay so the button's own press finishes first. The main window's
// open flags follow them. Everything runs on the UI thread.
//
// A caller may rely on: a dialog that is gone (null) is skipped and the
// rest of the step still runs; timers hold the windows only weakly, so a
// ChildWindows that went away makes its pending timers do nothing; the
// settings window cannot be closed while the share name is blank.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/gui_state.hpp"
#include "gui/main_window_view.hpp"
#include "gui/ui_loop.hpp"
#include "gui/window_placement.hpp"

namespace pondrel::gui {

enum class Dialog { CloseToTray, About, ManualConnect, Settings, RecentConnections, MachineDetails };
inline constexpr std::size_t kDialogCount = 6;

// A dialog window: a top-level window with named properties of its own
// (the main window's text names where it shows the same text).
class DialogView : public ToplevelWindow {
 public:
  virtual void set_text(std::string_view name, std::string value) = 0;
  virtual void set_flag(std::string_view name, bool value) = 0;
  virtual void set_number(std::string_view name, double value) = 0;
  virtual void set_input_device_rows(std::vector<InputDeviceEntry> rows) = 0;
  virtual void set_recent_connections(std::vector<RecentConnectionEntry> rows) = 0;
  // The About window sizes itself to its texts.
  virtual double content_height() const = 0;
};

// Logical sizes of the fixed-size dialogs.
struct DialogSize {
  double width, height;
};
inline constexpr DialogSize kCloseDialogSize{390, 133};
inline constexpr double kAboutWidth = 390;
inline constexpr DialogSize kManualConnectSize{380, 147};
inline constexpr DialogSize kSettingsSize{390, 249};
inline constexpr DialogSize kRecentConnectionsSize{300, 320};
inline constexpr double kMachineDetailsWidth = 360;

// The main window's open flag of a dialog.
MainFlag dialog_open_flag(Dialog d);

struct ChildWindowsDeps {
  MainWindowView* main_view = nullptr;  // null once the window is gone
  ToplevelWindow* main_window = nullptr;
  SharedGuiState* state = nullptr;  // the recent-connections list comes from its status
  const ScreenSource* screens = nullptr;
  UiLoop* loop = nullptr;  // null: nothing is deferred
  std::array<DialogView*, kDialogCount> dialogs{};
  std::string website;  // the maker's site, for the About window
};

class ChildWindows : public std::enable_shared_from_this<ChildWindows> {
 public:
  static std::shared_ptr<ChildWindows> create(ChildWindowsDeps deps);

  // Opening.
  void open_close_dialog();
  void open_about();
  void open_manual_connect();
  void open_settings_at_start_up();
  void open_recent_connections();
  void open_machine_details();

  // The dialogs' buttons.
  void close_dialog_minimize();
  void close_dialog_quit();
  void close_dialog_cancel();
  void about_ok();
  void manual_connect_cancel();
  void manual_connect_submit(const std::string& typed);
  void settings_save(const std::string& share_name, const std::string& password);
  void settings_close();
  void recent_close();
  void recent_restore(const std::string& key);
  void details_close();
  void details_remove(const std::string& key);
  void details_screenshot(const std::string& key);
  void details_share(const std::string& key, bool enabled);
  void details_input_device(const std::string& owner, const std::string& input, bool shared);
  void child_windows_dismissed();
  // A dialog's title-bar close button; true lets the window hide.
  bool dialog_close_requested(Dialog d);
  // The main window's close request: it stays (true keeps it shown).
  bool main_close_requested();

  // Show, attach and hide with the native steps; for the toolkit bridge's
  // own use too.
  void show_dialog_window(Dialog d);
  void hide_dialog_window(Dialog d);
  void attach_dialog_window(Dialog d);
  void reactivate_main_window();

 private:
  explicit ChildWindows(ChildWindowsDeps deps) : deps_(std::move(deps)) {}
  DialogView* dialog(Dialog d) const { return deps_.dialogs[static_cast<std::size_t>(d)]; }
  void set_open_flag(Dialog d, bool open);
  void copy_texts(Dialog d, std::initializer_list<MainText> texts);
  void center_and_attach(Dialog d, DialogSize size);
  void open_centred(Dialog d, DialogSize size);
  void open_at_pointer(Dialog d, DialogSize size, double fallback_dx, double fallback_dy);
  void close_later(Dialog d, std::function<void()> after = {});
  void hide_now(Dialog d);
  // The close-to-tray dialog's delayed close, then the main window's action.
  void close_dialog_then(std::function<void()> MainWindowCallbacks::*callback);
  template <class F>
  void later(std::chrono::milliseconds delay, F f);

  ChildWindowsDeps deps_;
};

}  // namespace pondrel::gui
