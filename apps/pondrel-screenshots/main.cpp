// pondrel-screenshots OUT_DIR: draws the main window in every UI language
// (offscreen, software renderer) and writes main-window-<lang>.png files,
// so people can look at the GUI without a display.
#include <QGuiApplication>
#include <QQmlEngine>
#include <cstdio>
#include <filesystem>

#include "gui/display.hpp"
#include "gui/language.hpp"
#include "gui_qt/cjk_font.hpp"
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
  }
  return status;
}
