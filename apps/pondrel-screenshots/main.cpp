// pondrel-screenshots OUT_DIR: draws the main window in every UI language
// and in the states a user meets (no peers, a drag in progress, a transfer,
// a permission problem, an update on offer), offscreen with the software
// renderer, as main-window-<name>.png files, so people can look at the GUI
// without a display.
#include <QGuiApplication>
#include <QQmlEngine>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "gui/display.hpp"
#include "gui/language.hpp"
#include "gui/status_refresh.hpp"
#include "gui_qt/cjk_font.hpp"
#include "gui_qt/main_window_bridge.hpp"
#include "gui_qt/main_window_qt.hpp"
#include "gui_qt/render.hpp"

namespace {

using pondrel::config::UiLanguage;
using namespace pondrel::gui;
using Bridge = pondrel::gui_qt::MainWindowBridge;

// What a running GUI beside a running core shows before any peer is seen.
void fill_running(Bridge& bridge, UiLanguage language) {
  bridge.set_language_options(language_options());
  bridge.set_language_index(language_selector_index(language));
  bridge.set_text(MainText::version_text, "v1.0.9");
  bridge.set_text(MainText::local_address_text, "192.168.1.20");
  bridge.set_text(MainText::dpi_value_text, "2560 x 1440 @2x");
  bridge.set_string(MainString::configured_share_name, "studio");
  bridge.set_flag(MainFlag::run_at_login, true);
  apply_language(bridge, language);
  fit_label_widths(bridge);
  bridge.set_flag(MainFlag::core_running, true);
  bridge.set_text(MainText::status_text_text, bridge.text(MainText::running_text));
  bridge.set_text(MainText::connected_count_text, format_connected_count(0, language));
  fit_status_badge(bridge);
}

ScreenTileRow screen(std::string key, std::string label, std::string address, float x, bool remote) {
  ScreenTileRow r;
  r.identity_key = std::move(key);
  r.label = std::move(label);
  r.address_text = std::move(address);
  r.resolution_text = "2560x1440 DPI 2.00x";
  r.x = x;
  r.y = 135;
  r.width = 150;
  r.height = 110;
  r.remote = remote;
  r.online = true;
  r.enabled = true;
  return r;
}

void local_only(Bridge& bridge, UiLanguage) {
  auto local = screen("local", "Studio Mac", "192.168.1.20", 175, false);
  local.current = true;
  bridge.set_machines({local});
}

// This machine between two peers, one of them the source of the input
// and one gone offline; the preview mapping's zoom keeps them 110 high.
void three_peers(Bridge& bridge, UiLanguage language) {
  auto left = screen("device:a", "Design Laptop", "192.168.1.31:19877", 14, true);
  left.source = true;
  auto local = screen("local", "Studio Mac", "192.168.1.20", 175, false);
  local.current = true;
  auto right = screen("device:b", "Meeting Room Mini", "192.168.1.44:19877", 336, true);
  right.online = false;
  right.enabled = false;
  auto below = screen("device:c", "Kitchen iMac", "[fe80::1c2:3ff:fe4a:9]:19877", 175, true);
  below.y = 256;
  bridge.set_machines({left, local, right, below});
  bridge.set_text(MainText::connected_count_text, format_connected_count(2, language));
}

void dragging(Bridge& bridge, UiLanguage language) {
  three_peers(bridge, language);
  bridge.set_flag(MainFlag::tile_dragging, true);
  bridge.set_string(MainString::dragged_tile_key, "device:c");
  bridge.set_length(MainLength::drag_offset_x, 96);
  bridge.set_length(MainLength::drag_offset_y, -38);
}

void transferring(Bridge& bridge, UiLanguage language) {
  three_peers(bridge, language);
  bridge.set_flag(MainFlag::status_banner_visible, true);
  bridge.set_text(MainText::transfer_progress_text, "Receiving photos.zip 12.0 MB / 48.0 MB (25%)");
}

void permission_problem(Bridge& bridge, UiLanguage language) {
  three_peers(bridge, language);
  const ProblemNotice n = problem_notice(
      {"Permission notice: Pondrel needs Accessibility to move the pointer on this Mac.",
       "Permission notice: Input Monitoring is off, so keys typed here cannot be shared.",
       "Firewall: incoming connections to TCP port 19877 are blocked."});
  bridge.set_text(MainText::permission_notice_text, n.text);
  bridge.set_length(MainLength::permission_notice_height, n.height);
  bridge.set_flag(MainFlag::needs_accessibility, n.accessibility);
  bridge.set_flag(MainFlag::needs_input_monitoring, n.input_monitoring);
  bridge.set_flag(MainFlag::needs_firewall, n.firewall);
  bridge.set_flag(MainFlag::permission_notice_visible, true);
}

constexpr const char* kNotes =
    "**Pondrel 1.1.0** copies folders between Macs twice as fast and keeps the pointer "
    "on the right screen after sleep. [Release notes](https://pondrel.app/releases/1.1.0)";

void update_offered(Bridge& bridge, UiLanguage language) {
  three_peers(bridge, language);
  bridge.set_string(MainString::release_notes, kNotes);
  bridge.set_flag(MainFlag::update_notice_pending, true);
  bridge.set_flag(MainFlag::update_panel_open, true);
}

void update_required(Bridge& bridge, UiLanguage language) {
  three_peers(bridge, language);
  bridge.set_string(MainString::release_notes, kNotes);
  bridge.set_flag(MainFlag::update_required, true);
  bridge.set_flag(MainFlag::update_notice_pending, true);
}

struct Shot {
  UiLanguage language;
  const char* name;
  void (*state)(Bridge&, UiLanguage);
};
constexpr Shot kShots[] = {
    {UiLanguage::English, "en", three_peers},
    {UiLanguage::SimplifiedChinese, "zh-hans", three_peers},
    {UiLanguage::Japanese, "ja", three_peers},
    {UiLanguage::TraditionalChinese, "zh-hant", three_peers},
    {UiLanguage::French, "fr", three_peers},
    {UiLanguage::German, "de", three_peers},
    {UiLanguage::English, "no-peers", local_only},
    {UiLanguage::English, "drag", dragging},
    {UiLanguage::English, "transfer", transferring},
    {UiLanguage::German, "transfer-de", transferring},
    {UiLanguage::English, "permission", permission_problem},
    {UiLanguage::Japanese, "permission-ja", permission_problem},
    {UiLanguage::English, "update", update_offered},
    {UiLanguage::French, "update-required-fr", update_required},
};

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
    Bridge bridge;
    fill_running(bridge, shot.language);
    shot.state(bridge, shot.language);
    auto window = pondrel::gui_qt::create_main_window(engine, bridge);
    if (!window) {
      std::fprintf(stderr, "pondrel-screenshots: %s\n", window.error().text.c_str());
      return 1;
    }
    const auto file = out / (std::string("main-window-") + shot.name + ".png");
    if (auto done = pondrel::gui_qt::render_window_png(**window, file); !done) {
      std::fprintf(stderr, "pondrel-screenshots: %s\n", done.error().text.c_str());
      status = 1;
    } else {
      std::printf("%s\n", file.c_str());
    }
    delete *window;
  }
  return status;
}
