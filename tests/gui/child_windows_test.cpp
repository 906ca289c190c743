// Placing the small windows on recorded screens and opening and closing
// them through recording windows, with a manual UI loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "gui/child_windows.hpp"
#include "gui/language.hpp"
#include "gui/recording_view.hpp"
#include "gui/window_placement.hpp"
#include "screen_layout/builders.hpp"

namespace pondrel::gui {
namespace {

using namespace std::chrono_literals;
using screen_layout::testing::peer_at;

class RecordedScreens final : public ScreenSource {
 public:
  std::vector<ScreenInfo> screens() const override { return list; }
  std::optional<ScreenInfo> main_screen() const override {
    if (list.empty()) return std::nullopt;
    return list.front();
  }
  PointerLocation pointer() const override { return at; }
  std::vector<ScreenInfo> list;
  PointerLocation at;
};

// A window that records its calls, in order, as text.
class RecordedWindow : public DialogView {
 public:
  void show() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void set_physical_size(std::int32_t w, std::int32_t h) override {
    frame.width = w;
    frame.height = h;
    calls.push_back("size");
  }
  void set_physical_position(std::int32_t x, std::int32_t y) override {
    frame.x = x;
    frame.y = y;
    calls.push_back("position");
  }
  PhysicalRect toolkit_frame() const override { return frame; }
  double scale_factor() const override { return scale; }
  std::optional<NativeFrame> native_frame() const override { return native_at; }
  bool has_native() const override { return native_at.has_value(); }
  void native(NativeCall call, ToplevelWindow* other) override {
    static const std::map<NativeCall, std::string> kNames = {
        {NativeCall::RemoveChildWindow, "removeChild"}, {NativeCall::AddChildWindowAbove, "addChildAbove"},
        {NativeCall::KeepWhenClosed, "keepWhenClosed"}, {NativeCall::AcceptMouseEvents, "acceptMouse"},
        {NativeCall::MakeKeyAndOrderFront, "makeKeyAndOrderFront"}};
    calls.push_back(kNames.at(call) + (other != nullptr ? "(dialog)" : ""));
  }
  void clear_minimized() override { calls.push_back("clearMinimized"); }
  void request_redraw() override { calls.push_back("redraw"); }
  void restore() override { calls.push_back("restore"); }
  void set_text(std::string_view name, std::string value) override { texts[std::string(name)] = std::move(value); }
  void set_flag(std::string_view name, bool value) override { flags[std::string(name)] = value; }
  void set_number(std::string_view name, double value) override { numbers[std::string(name)] = value; }
  void set_input_device_rows(std::vector<InputDeviceEntry> r) override { rows = std::move(r); }
  void set_recent_connections(std::vector<RecentConnectionEntry> r) override { recent = std::move(r); }
  double content_height() const override { return about_height; }

  std::vector<std::string> calls;
  PhysicalRect frame{0, 0, 1, 1};
  double scale = 1;
  std::optional<NativeFrame> native_at;
  std::map<std::string, std::string> texts;
  std::map<std::string, bool> flags;
  std::map<std::string, double> numbers;
  std::vector<InputDeviceEntry> rows;
  std::vector<RecentConnectionEntry> recent;
  double about_height = 300;
};

ScreenInfo screen_at(double x, double y, double w, double h, double scale, double menu_bar = 0) {
  return {{x, y, w, h}, {x, y, w, h - menu_bar}, scale};
}

// The main window at (mx, my) top-down points on a 1440 x 900 screen.
RecordedWindow::NativeFrame main_frame(double mx, double my, double w, double h, const ScreenInfo& screen) {
  return {{mx, screen.frame.height - my - h, w, h}, screen};
}

TEST(WindowPlacement, ScalesRoundingAndScreenRules) {
  struct Case {
    double scale;
    double taken;
  };
  const Case scales[] = {{2, 2}, {0, 1}, {-1, 1}, {1e-320, 1}, {INFINITY, 1}, {NAN, 1}, {1.5, 1.5}};
  for (const Case& c : scales) EXPECT_EQ(screen_scale(ScreenInfo{{}, {}, c.scale}), c.taken) << c.scale;
  EXPECT_EQ(screen_scale(std::nullopt), 1);
  EXPECT_EQ(round_px(2.5), 3);
  EXPECT_EQ(round_px(-2.5), -3);
  EXPECT_EQ(round_px(NAN), 0);
  EXPECT_EQ(round_px(1e12), std::numeric_limits<std::int32_t>::max());
}

TEST(WindowPlacement, ARetinaMainWindowDoublesTheDialog) {
  RecordedScreens screens;
  screens.list = {screen_at(0, 0, 1440, 900, 2, 25)};
  RecordedWindow main, dialog;
  main.scale = 2;
  main.native_at = main_frame(100, 100, 800, 600, screens.list[0]);
  EXPECT_EQ(main_window_frame(main), (PhysicalRect{200, 200, 1600, 1200}));
  const PhysicalRect r = center_window_on_main(screens, main, dialog, 390, 133);
  EXPECT_EQ(r, (PhysicalRect{200 + 410, 200 + 467, 780, 266}));
  EXPECT_EQ(dialog.frame, r);
  EXPECT_EQ(dialog.calls, (std::vector<std::string>{"size", "position"}));
}

TEST(WindowPlacement, KeptInsideTheVisibleArea) {
  RecordedScreens screens;
  // Visible area: below a 25-point menu bar, so its top is 25 top-down.
  screens.list = {screen_at(0, 0, 1440, 900, 1, 25)};
  struct Case {
    std::int32_t x, y, w, h;
    PhysicalPoint to;
  };
  const Case cases[] = {
      {100, 100, 300, 200, {100, 100}},
      {1400, 880, 300, 200, {1440 - 300 - 12, 900 - 200 - 12}},  // 12 inside at right and bottom
      {0, 0, 300, 200, {0, 25}},                                 // touches the left and top edges
      {500, 500, 2000, 1200, {0, 25}},                           // larger: pinned left and top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(clamp_to_visible_screen(screens, c.x, c.y, c.w, c.h), c.to);
  }
  screens.list.clear();
  EXPECT_FALSE(clamp_to_visible_screen(screens, 0, 0, 10, 10));
}

TEST(WindowPlacement, AtThePointerAndWithoutScreens) {
  RecordedScreens screens;
  screens.list = {screen_at(0, 0, 1440, 900, 2), screen_at(1440, 0, 1920, 1080, 1)};
  RecordedWindow main, dialog;
  main.scale = 2;
  main.native_at = main_frame(100, 100, 800, 600, screens.list[0]);
  // Near the bottom right corner of the Retina screen (bottom-left origin).
  screens.at = {1430, 5};
  EXPECT_EQ(place_window_at_pointer(screens, main, dialog, 0, 0, 300, 320),
            (PhysicalRect{2880 - 600 - 12, 1800 - 640 - 12, 600, 640}));
  // On the second screen, scale 1 for the point, the main window's 2 for the size.
  screens.at = {1500, 1000};
  EXPECT_EQ(place_window_at_pointer(screens, main, dialog, 0, 0, 300, 320).width, 600);
  // No screen: main-window-relative, 12 units inside it.
  screens.list.clear();
  main.native_at.reset();
  main.frame = {50, 60, 800, 600};
  main.scale = 1;
  EXPECT_EQ(place_window_at_pointer(screens, main, dialog, 700, -40, 300, 320),
            (PhysicalRect{50 + 800 - 300 - 12, 60 + 12, 300, 320}));
}

TEST(WindowPlacement, MachineDetailsHeights) {
  struct Case {
    std::size_t devices;
    double height;
    bool scrolls;
  };
  const Case cases[] = {{0, 272, false}, {1, 272, false}, {3, 380, false},
                        {5, 488, false}, {7, 560, true},  {12, 560, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.devices);
    const MachineDetailsGeometry g = machine_details_geometry(c.devices, true);
    EXPECT_EQ(g.height, c.height);
    EXPECT_EQ(g.scrolls, c.scrolls);
  }
  EXPECT_EQ(machine_details_geometry(7, true).visible_list_height, 334);
  EXPECT_EQ(machine_details_geometry(12, true).list_height, 46 * 12 + 8 * 11);
  EXPECT_EQ(machine_details_geometry(12, false).height, 172);
}

class ChildWindowsFlow : public ::testing::Test {
 protected:
  ChildWindowsFlow() {
    screens_.list = {screen_at(0, 0, 1440, 900, 1, 25)};
    main_window_.native_at = main_frame(100, 100, 800, 600, screens_.list[0]);
    dialog_window_.native_at = main_frame(0, 0, 10, 10, screens_.list[0]);
    ChildWindowsDeps deps;
    deps.main_view = &view_;
    deps.main_window = &main_window_;
    deps.screens = &screens_;
    deps.loop = &loop_;
    deps.state = &state_;
    deps.website = "https://pondrel.app";
    for (std::size_t i = 0; i < kDialogCount; ++i) deps.dialogs[i] = &dialogs_[i];
    for (auto& d : dialogs_) d.native_at = dialog_window_.native_at;
    windows_ = ChildWindows::create(deps);
    apply_language(view_, UiLanguage::English);
  }
  RecordedWindow& dialog(Dialog d) { return dialogs_[static_cast<std::size_t>(d)]; }
  bool open(Dialog d) const { return view_.flag(dialog_open_flag(d)); }

  ManualClock clock_;
  ManualUiLoop loop_{clock_};
  testing::RecordingView view_;
  SharedGuiState state_{new_gui_state(config::AppConfig{}, false)};
  RecordedScreens screens_;
  RecordedWindow main_window_, dialog_window_;
  std::array<RecordedWindow, kDialogCount> dialogs_;
  std::shared_ptr<ChildWindows> windows_;
};

TEST_F(ChildWindowsFlow, TheCloseDialogOpensCentredAttachedAndMinimizesAfter80ms) {
  int minimized = 0;
  view_.callbacks.minimize_requested = [&] { ++minimized; };
  EXPECT_TRUE(windows_->main_close_requested());
  RecordedWindow& d = dialog(Dialog::CloseToTray);
  EXPECT_TRUE(open(Dialog::CloseToTray));
  EXPECT_EQ(d.texts["close_title_text"], view_.text(MainText::close_title_text));
  EXPECT_EQ(d.frame, (PhysicalRect{100 + 205, 100 + 234, 390, 133}));
  const std::vector<std::string> attach = {"removeChild(dialog)", "addChildAbove(dialog)"};
  EXPECT_EQ(std::vector<std::string>(main_window_.calls.begin(), main_window_.calls.begin() + 2), attach);
  EXPECT_EQ(std::vector<std::string>(d.calls.begin(), d.calls.begin() + 9),
            (std::vector<std::string>{"size", "position", "show", "clearMinimized", "redraw", "keepWhenClosed",
                                      "acceptMouse", "makeKeyAndOrderFront", "clearMinimized"}));
  d.calls.clear();
  loop_.advance(30ms);
  EXPECT_EQ(d.calls.front(), "size") << "re-centred after 30 ms";

  windows_->close_dialog_minimize();
  loop_.advance(79ms);
  EXPECT_TRUE(open(Dialog::CloseToTray));
  EXPECT_EQ(minimized, 0);
  loop_.advance(1ms);
  EXPECT_FALSE(open(Dialog::CloseToTray));
  EXPECT_EQ(minimized, 1);
  EXPECT_EQ(d.calls.back(), "hide");
  EXPECT_EQ(std::vector<std::string>(main_window_.calls.end() - 4, main_window_.calls.end()),
            (std::vector<std::string>{"acceptMouse", "makeKeyAndOrderFront", "restore", "redraw"}));
}

TEST_F(ChildWindowsFlow, ButtonsCallTheMainWindowAndFlagsClear) {
  std::vector<std::string> calls;
  view_.callbacks.manual_connect = [&](const std::string& t) { calls.push_back("connect " + t); };
  view_.callbacks.quit_requested = [&] { calls.push_back("quit"); };
  view_.callbacks.screenshot_requested = [&](const std::string& k) { calls.push_back("shot " + k); };
  view_.callbacks.screen_layout_edited = [&](const std::string& k) { calls.push_back("restore " + k); };
  view_.callbacks.layout_and_sharing_applied = [&](const std::string& k, bool on) {
    calls.push_back("share " + k + (on ? " on" : " off"));
  };
  view_.callbacks.settings_submitted = [&](const std::string& n, const std::string& p) {
    calls.push_back("settings " + n + "/" + p);
  };

  view_.set_string(MainString::manual_address, "10.0.0.2");
  windows_->open_manual_connect();
  EXPECT_EQ(dialog(Dialog::ManualConnect).texts["manual_address"], "10.0.0.2");
  EXPECT_EQ(dialog(Dialog::ManualConnect).frame.width, 380);
  windows_->manual_connect_submit("10.0.0.3");
  EXPECT_FALSE(open(Dialog::ManualConnect)) << "cleared at once";
  EXPECT_EQ(view_.string(MainString::manual_address), "10.0.0.3");

  windows_->open_machine_details();
  windows_->details_share("k1", false);
  EXPECT_TRUE(open(Dialog::MachineDetails)) << "the share switch keeps it open";
  windows_->details_screenshot("k1");
  EXPECT_FALSE(open(Dialog::MachineDetails));

  windows_->open_recent_connections();
  windows_->recent_restore("k2");

  windows_->open_close_dialog();
  windows_->close_dialog_quit();
  EXPECT_TRUE(open(Dialog::CloseToTray)) << "cleared with the delayed close";

  // Settings: a blank share name keeps the window; a real one saves it trimmed.
  windows_->settings_save("   ", "pw");
  EXPECT_FALSE(windows_->dialog_close_requested(Dialog::Settings));
  loop_.advance(100ms);
  EXPECT_EQ(dialog(Dialog::Settings).frame.width, 390) << "re-centred, not hidden";
  EXPECT_EQ(std::count(dialog(Dialog::Settings).calls.begin(), dialog(Dialog::Settings).calls.end(), "hide"), 0);
  view_.set_flag(MainFlag::settings_window_open, true);
  windows_->settings_save(" desk ", "pw");
  EXPECT_EQ(view_.string(MainString::configured_share_name), "desk");
  EXPECT_FALSE(open(Dialog::Settings));
  loop_.advance(100ms);
  EXPECT_EQ(dialog(Dialog::Settings).calls.back(), "hide");
  EXPECT_EQ(calls, (std::vector<std::string>{"connect 10.0.0.3", "share k1 off", "shot k1", "restore k2", "quit",
                                             "settings desk/pw"}));
  EXPECT_FALSE(open(Dialog::CloseToTray));
}

TEST_F(ChildWindowsFlow, MachineDetailsShowsTheSelectedMachinesDevicesAndHeight) {
  std::vector<InputDeviceEntry> rows;
  for (int i = 0; i < 3; ++i) rows.push_back({"kb" + std::to_string(i), "Keyboard", "K", "Peer", "dev-2", true});
  rows.push_back({"m", "Mouse", "M", "Other", "dev-3", true});
  view_.set_input_device_rows(rows);
  view_.set_string(MainString::machine_details_device_id, "dev-2");
  view_.set_string(MainString::machine_details_name_text, "Peer");
  view_.set_length(MainLength::machine_details_x, 40);
  view_.set_length(MainLength::machine_details_y, 50);
  screens_.at = {200, 700};  // 200 down from the top of the 900-point screen

  struct Case {
    bool stored;
    double height;
  };
  for (const Case& c : {Case{true, 380}, Case{false, 172}}) {
    view_.set_flag(MainFlag::stored_sharing_enabled, c.stored);
    windows_->open_machine_details();
    RecordedWindow& d = dialog(Dialog::MachineDetails);
    EXPECT_EQ(d.rows.size(), 3u);
    EXPECT_EQ(d.flags["device_section_visible"], c.stored);
    EXPECT_EQ(d.texts["machine_details_name_text"], "Peer");
    EXPECT_EQ(d.frame, (PhysicalRect{200, 200, 360, static_cast<std::int32_t>(c.height)}));
    EXPECT_TRUE(open(Dialog::MachineDetails));
  }
  windows_->child_windows_dismissed();
  EXPECT_FALSE(open(Dialog::MachineDetails));
  EXPECT_EQ(dialog(Dialog::MachineDetails).calls.back(), "hide");
}

TEST_F(ChildWindowsFlow, TheFirstRunSettingsWindowIsFilledShownCentredAndCentredAgain) {
  struct Case {
    UiLanguage language;
    const char* prompt;
    const char* save;
  };
  const Case cases[] = {
      {UiLanguage::English, "Set a share name before using Pondrel. Password is optional.", "Save Settings"},
      {UiLanguage::German, "Legen Sie einen Freigabenamen fest. Das Passwort ist optional.", nullptr},
      {UiLanguage::TraditionalChinese, "請先設定共享名稱。密碼可選。", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.language));
    apply_language(view_, c.language);
    view_.set_language_index(language_selector_index(c.language));
    view_.set_string(MainString::configured_share_name, "");
    view_.set_string(MainString::configured_password, " pw ");
    view_.set_string(MainString::default_font_family, "Arial Unicode MS");
    RecordedWindow& w = dialog(Dialog::Settings);
    w.calls.clear();
    windows_->open_settings_at_start_up();
    EXPECT_TRUE(open(Dialog::Settings));
    EXPECT_EQ(w.texts["first_run_prompt_text"], c.prompt);
    EXPECT_EQ(w.texts["save_settings_text"], c.save ? c.save : view_.text(MainText::save_settings_text));
    EXPECT_EQ(w.texts["configured_share_name"], "");
    EXPECT_EQ(w.texts["configured_password"], " pw ");
    EXPECT_EQ(w.texts["font_family"], "Arial Unicode MS");
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "show"), 1);
    // Centred over the 800 x 600 main window at (100, 100).
    EXPECT_EQ(w.frame, (PhysicalRect{305, 276, 390, 249}));
    w.frame = {0, 0, 1, 1};
    loop_.advance(40ms);
    EXPECT_EQ(w.frame, (PhysicalRect{305, 276, 390, 249})) << "centred again 30 ms later";
    // Its close button keeps it while no share name is set.
    EXPECT_FALSE(windows_->dialog_close_requested(Dialog::Settings));
    EXPECT_TRUE(open(Dialog::Settings));
  }
}

TEST_F(ChildWindowsFlow, DialogTextsInGermanAndJapanese) {
  struct Case {
    UiLanguage language;
    const char* cancel;
    const char* connect;
    std::string vendor;
    const char* restore;
    const char* recent_details;
  };
  const Case cases[] = {
      {UiLanguage::German, "Abbrechen", "Verbinden", "", "Hinzufügen", "Offline, 10.0.0.7:19877, 1920x1080"},
      {UiLanguage::Japanese, "キャンセル", "接続", "", "復元", "オフライン, 10.0.0.7:19877, 1920x1080"},
      {UiLanguage::SimplifiedChinese, "取消", "连接", "non-empty", "恢复", "离线, 10.0.0.7:19877, 1920x1080"}};
  core_ipc::CoreStatus status;
  status.layout.deleted = {peer_at(7, 0, 1080)};
  state_.lock()->status = status;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.language));
    apply_language(view_, c.language);
    view_.set_language_index(language_selector_index(c.language));
    windows_->open_manual_connect();
    EXPECT_EQ(dialog(Dialog::ManualConnect).texts["cancel_text"], c.cancel);
    EXPECT_EQ(dialog(Dialog::ManualConnect).texts["connect_text"], c.connect);
    windows_->open_about();
    RecordedWindow& about = dialog(Dialog::About);
    EXPECT_EQ(about.texts["website"], "https://pondrel.app");
    EXPECT_EQ(about.texts["vendor_contact_text"].empty(), c.vendor.empty());
    EXPECT_EQ(about.frame.height, 300);
    windows_->open_recent_connections();
    RecordedWindow& recent = dialog(Dialog::RecentConnections);
    EXPECT_EQ(recent.texts["restore_text"], c.restore);
    ASSERT_EQ(recent.recent.size(), 1u);
    EXPECT_EQ(recent.recent[0].details_text, c.recent_details);
  }
}

TEST_F(ChildWindowsFlow, PendingTimersOfAGoneOwnerDoNothing) {
  windows_->open_close_dialog();
  windows_->close_dialog_cancel();
  RecordedWindow& d = dialog(Dialog::CloseToTray);
  const auto calls = d.calls.size();
  windows_.reset();
  loop_.advance(200ms);
  EXPECT_EQ(d.calls.size(), calls);
}

}  // namespace
}  // namespace pondrel::gui
