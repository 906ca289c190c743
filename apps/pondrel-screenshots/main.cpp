// pondrel-screenshots OUT_DIR: draws the main window and the small windows
// in every UI language (offscreen, software renderer) and writes
// <window>-<lang>.png files, so people can look at the GUI without a
// display.
#include <QGuiApplication>
#include <QQmlEngine>
#include <cstdio>
#include <filesystem>

#include "gui/display.hpp"
#include "gui/language.hpp"
#include "gui_qt/cjk_font.hpp"
#include "gui_qt/dialog_wiring.hpp"
#include "gui_qt/main_window_bridge.hpp"
#include "gui_qt/main_window_qt.hpp"
#include "gui_qt/render.hpp"

namespace {

using pondrel::config::UiLanguage;

struct Shot {
  UiLanguage language;
  const char* code;
};
constexpr Shot kShots[] = {
    {UiLanguage::English, "en"},           {UiLanguage::SimplifiedChinese, "zh-hans"},
    {UiLanguage::Japanese, "ja"},          {UiLanguage::TraditionalChinese, "zh-hant"},
    {UiLanguage::French, "fr"},            {UiLanguage::German, "de"},
};

// What a running GUI beside a running core shows before any peer is seen.
void fill_running(pondrel::gui_qt::MainWindowBridge& bridge, UiLanguage language) {
  using namespace pondrel::gui;
  bridge.set_language_options(language_options());
  bridge.set_language_index(language_selector_index(language));
  bridge.set_text(MainText::version_text, "v1.0.9");
  bridge.set_text(MainText::local_address_text, "192.168.1.20");
  bridge.set_text(MainText::dpi_value_text, "2560 x 1440 @2x");
  bridge.set_string(MainString::configured_share_name, "studio");
  bridge.set_flag(MainFlag::run_at_login, true);
  apply_language(bridge, language);
  bridge.set_flag(MainFlag::core_running, true);
  bridge.set_text(MainText::status_text_text, bridge.text(MainText::running_text));
  bridge.set_text(MainText::connected_count_text, format_connected_count(0, language));
  fit_status_badge(bridge);
}

struct DialogShot {
  pondrel::gui::Dialog dialog;
  const char* name;
};
constexpr DialogShot kDialogShots[] = {
    {pondrel::gui::Dialog::Settings, "settings"},
    {pondrel::gui::Dialog::ManualConnect, "manual-connect"},
    {pondrel::gui::Dialog::CloseToTray, "close-to-tray"},
    {pondrel::gui::Dialog::MachineDetails, "machine-details"},
    {pondrel::gui::Dialog::RecentConnections, "recent-connections"},
    {pondrel::gui::Dialog::About, "about"},
};

// Each small window as the logic fills it when it opens, beside a peer
// with a keyboard and two mice and two screens that left the layout.
int draw_dialogs(const std::filesystem::path& out, pondrel::gui_qt::MainWindowBridge& main, const char* code) {
  using namespace pondrel::gui;
  QQmlEngine engine;
  auto built = pondrel::gui_qt::build_dialog_windows(engine);
  if (!built) {
    std::fprintf(stderr, "pondrel-screenshots: %s\n", built.error().text.c_str());
    return 1;
  }
  auto& windows = **built;
  ChildWindowsDeps deps;
  deps.main_view = &main;
  for (std::size_t i = 0; i < kDialogCount; ++i) deps.dialogs[i] = windows.bridges[i].get();
  deps.website = "https://pondrel.app";
  auto children = ChildWindows::create(std::move(deps));

  main.set_string(MainString::configured_share_name, "");
  main.set_string(MainString::manual_address, "192.168.1.30");
  main.set_flag(MainFlag::stored_sharing_enabled, true);
  main.set_flag(MainFlag::machine_details_online, true);
  main.set_string(MainString::machine_details_key, "Peer(192.168.1.30:19877)");
  main.set_string(MainString::machine_details_device_id, "peer-1");
  main.set_string(MainString::machine_details_name_text, "Studio MacBook Pro");
  main.set_string(MainString::machine_details_address_text, "192.168.1.30:19877");
  main.set_input_device_rows({{"kb-1", "Keyboard", "Magic Keyboard with Touch ID", "Studio", "peer-1", true},
                              {"ms-1", "Mouse", "MX Master 3S", "Studio", "peer-1", false},
                              {"ms-2", "Mouse", "Magic Trackpad", "Studio", "peer-1", true}});
  children->open_settings_at_start_up();
  children->open_manual_connect();
  children->open_close_dialog();
  children->open_machine_details();
  children->open_about();
  windows.bridge(Dialog::RecentConnections)
      .set_recent_connections({{"Peer(192.168.1.41:19877)", "Office iMac",
                                "Office iMac\n192.168.1.41:19877  offline\n2560x1440 scale=2.00  pos=(-2560, 0)"},
                               {"Peer(192.168.1.52:19877)", "Kitchen Mac mini",
                                "Kitchen Mac mini\n192.168.1.52:19877  offline\n1920x1080 scale=1.00  pos=(0, -1080)"}});
  children->open_recent_connections();

  int status = 0;
  for (const auto& shot : kDialogShots) {
    QQuickWindow* window = windows.bridge(shot.dialog).window();
    const auto file = out / (std::string(shot.name) + "-" + code + ".png");
    if (auto done = pondrel::gui_qt::render_window_png(*window, file); !done) {
      std::fprintf(stderr, "pondrel-screenshots: %s\n", done.error().text.c_str());
      status = 1;
    } else {
      std::printf("%s\n", file.c_str());
    }
    window->hide();
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pondrel-screenshots OUT_DIR\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  pondrel::gui_qt::register_cjk_fallback_font();
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  int status = 0;
  for (const auto& shot : kShots) {
    QQmlEngine engine;
    pondrel::gui_qt::MainWindowBridge bridge;
    fill_running(bridge, shot.language);
    auto window = pondrel::gui_qt::create_main_window(engine, bridge);
    if (!window) {
      std::fprintf(stderr, "pondrel-screenshots: %s\n", window.error().text.c_str());
      return 1;
    }
    const auto file = out / (std::string("main-window-") + shot.code + ".png");
    if (auto done = pondrel::gui_qt::render_window_png(**window, file); !done) {
      std::fprintf(stderr, "pondrel-screenshots: %s\n", done.error().text.c_str());
      status = 1;
    } else {
      std::printf("%s\n", file.c_str());
    }
    delete *window;
    if (draw_dialogs(out, bridge, shot.code) != 0) status = 1;
  }
  return status;
}
