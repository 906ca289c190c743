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
#include <optional>
#include <string>
#include <vector>

#include "gui/display.hpp"
#include "gui/language.hpp"
#include "gui/preview.hpp"
#include "gui/status_refresh.hpp"
#include "gui_qt/cjk_font.hpp"
#include "gui_qt/main_window_bridge.hpp"
#include "gui_qt/main_window_qt.hpp"
#include "gui_qt/render.hpp"
#include "screen_layout/model.hpp"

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

pondrel::screen_layout::ScreenNode screen(const char* peer, const char* device, std::string label, std::int32_t x,
                                          std::int32_t y, bool online) {
  pondrel::screen_layout::ScreenNode n;
  if (peer != nullptr) n.id = pondrel::screen_layout::ScreenNodeId::peer(*pondrel::SocketAddr::parse(peer));
  if (device != nullptr) n.device_id = device;
  n.label = std::move(label);
  n.online = online;
  n.enabled = online;
  n.x = x;
  n.y = y;
  n.width = 2560;
  n.height = 1440;
  n.scale_milli = 2000;
  return n;
}

// The rows as the status refresh makes them: the logic's own preview
// mapping fits the tiles to the canvas with room for their texts.
void show_screens(Bridge& bridge, UiLanguage language, const std::vector<pondrel::screen_layout::ScreenNode>& screens,
                  std::optional<std::string> focus, std::optional<std::string> extra) {
  const PreviewTransform t = layout_preview_geometry(screens, localized_texts(language));
  bridge.set_machines(screen_tile_rows(screens, t, {}, focus, extra, "192.168.1.20"));
}

void local_only(Bridge& bridge, UiLanguage language) {
  show_screens(bridge, language, {screen(nullptr, "dev-local", "Studio Mac", 0, 0, true)}, "dev-local", std::nullopt);
}

// This machine beside a peer that is the source of the input, and two
// peers below them, one gone offline.
void three_peers(Bridge& bridge, UiLanguage language) {
  show_screens(bridge, language,
               {screen("192.168.1.31:19877", "dev-a", "Design Laptop", -1280, 0, true),
                screen(nullptr, "dev-local", "Studio Mac", 0, 0, true),
                screen("192.168.1.44:19877", "dev-b", "Meeting Room Mini", -1280, 720, false),
                screen("[fe80::1c2:3ff:fe4a:9]:19877", "dev-c", "Kitchen iMac", 0, 720, true)},
               "dev-local", "dev-a");
  bridge.set_text(MainText::connected_count_text, format_connected_count(2, language));
}

void dragging(Bridge& bridge, UiLanguage language) {
  three_peers(bridge, language);
  bridge.set_flag(MainFlag::tile_dragging, true);
  bridge.set_string(MainString::dragged_tile_key, "device:dev-c");
  bridge.set_length(MainLength::drag_offset_x, 40);
  bridge.set_length(MainLength::drag_offset_y, 80);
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
