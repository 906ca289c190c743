#include "gui_qt/start_gui.hpp"

#include <pthread.h>

#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "common/log.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"
#include "core_ipc/ipc_files.hpp"
#include "gui/actions.hpp"
#include "gui/core_health.hpp"
#include "gui/display.hpp"
#include "gui/gui_agent.hpp"
#include "gui/language.hpp"
#include "gui/update_check.hpp"
#include "gui_qt/cjk_font.hpp"
#include "gui_qt/dialog_wiring.hpp"
#include "gui_qt/gui_session.hpp"
#include "gui_qt/main_window_qt.hpp"
#include "gui_qt/update_page_host.hpp"
#include "gui_qt/window_glue.hpp"

namespace pondrel::gui_qt {

namespace {

const log::Logger kStartGuiLog("pondrel::gui_app");

using gui::MainFlag;
using gui::MainString;
using gui::MainText;

constexpr auto kMinimizeWatchPeriod = std::chrono::milliseconds(200);

void use_software_renderer() {
  if (std::getenv("QT_QUICK_BACKEND")) return;
  if (::setenv("QT_QUICK_BACKEND", "software", 1) != 0) {
    std::fprintf(stderr, "Pondrel: cannot choose the software renderer\n");
    std::abort();
  }
  kStartGuiLog.info("[gui:app] using macOS software renderer to avoid intermittent CJK glyph loss");
}

// Step 4 to 6: the core runs and has the settings and the sharing the GUI
// starts with. Gives whether the GUI started the core itself.
bool bring_core_into_line(const config::AppConfig& config, gui::CoreLine& core) {
  bool started_core = false;
  gui::CoreStartContext start;
  start.core = &core;
  if (auto outcome = gui::ensure_core_running(start)) {
    kStartGuiLog.info("[gui:app] core startup result: {}", gui::core_start_outcome_name(*outcome));
    started_core = *outcome == gui::CoreStartOutcome::Spawned;
  } else {
    kStartGuiLog.warn("[gui:app] failed to start core: {}", outcome.error().text);
  }
  // Always on at start, whatever was stored: the stored value only seeds
  // the window's record of it.
  if (auto sent = core.send(core_ipc::SetSharing{true}); !sent) {
    kStartGuiLog.warn("[gui:app] failed to request default sharing on startup: {}", sent.error().text);
  }
  if (auto sent = core.send(core_ipc::UpdateSettings{config.share_name, config.password}); !sent) {
    kStartGuiLog.warn("[gui:app] failed to send startup settings to core: {}", sent.error().text);
  }
  return started_core;
}

void fill_initial_values(MainWindowBridge& w, const config::AppConfig& config) {
  w.set_text(MainText::window_title_text, "Pondrel");
  w.set_text(MainText::version_text, kVersionText);
  w.set_string(MainString::default_font_family, std::string(gui::fallback_font_family_name()));
  w.set_text(MainText::local_address_text, gui::cached_local_ip());
  w.set_string(MainString::manual_address, config.device_name);
  w.set_text(MainText::share_input_text, "Share Input");
  w.set_flag(MainFlag::sharing_active, true);
  w.set_text(MainText::status_text_text, "Starting...");
  w.set_flag(MainFlag::core_running, false);
  w.set_string(MainString::configured_share_name, config.share_name);
  w.set_string(MainString::configured_password, config.password);
  w.set_flag(MainFlag::run_at_login, config.gui_autostart);
  w.set_flag(MainFlag::stored_sharing_enabled, config.sharing_enabled);
  w.set_language_options(gui::language_options());
  w.set_language_index(gui::language_selector_index(config.language));
  gui::apply_language(w, config.language);
  gui::fit_label_widths(w);
  w.set_machines({});
  w.set_recent_connections({});
  w.set_input_device_rows({});
  w.set_flag(MainFlag::tile_dragging, false);
  w.set_flag(MainFlag::has_recent_connections, false);
}

bool has_arg(int argc, char** argv, const char* wanted) {
  return std::any_of(argv, argv + argc, [&](const char* a) { return a && std::string_view(a) == wanted; });
}

void watch_for_minimize(GuiSession& s, QTimer& timer) {
  timer.setInterval(kMinimizeWatchPeriod);
  QObject::connect(&timer, &QTimer::timeout, [&s] {
    if (!s.window || !(s.window->windowStates() & Qt::WindowMinimized)) return;
    {
      auto state = s.state.lock();
      if (state->hidden_to_tray) return;
      const auto now = s.loop.clock().now();
      if (state->minimize_guard_until) {
        if (now < *state->minimize_guard_until) return;
        state->minimize_guard_until.reset();
      }
    }
    gui::hide_main_window_to_tray(s.bridge, s.state, *s.tray.handle);
  });
  timer.start();
}

}  // namespace

config::AppConfig load_gui_app_config() {
  auto loaded = config::load_app_config(paths::config_file_path("app_config.bin"));
  config::AppConfig config = loaded ? *loaded : config::default_app_config(gui::system_ui_language());
  config::repair_app_config(config);
  return config;
}

GuiSession::GuiSession(config::AppConfig config, gui::CoreLine& core)
    : core(core), state(gui::new_gui_state(std::move(config), true)), tray(mac::tray::install_tray()) {}

Result<void> start_gui(int& argc, char** argv) {
  use_software_renderer();
  const config::AppConfig config = load_gui_app_config();
  if (gui::gui_autostart_enabled() != config.gui_autostart) {
    if (auto synced = gui::sync_gui_launch_agent(config.gui_autostart); !synced) {
      kStartGuiLog.warn("[gui:app] failed to sync GUI autostart setting: {}", synced.error().text);
    }
  }
  gui::CoreLine core;
  const bool started_core = bring_core_into_line(config, core);

  // The embedded update page's engine shares the window's graphics
  // context; that must be asked for before the application exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QGuiApplication app(argc, argv);
  // Hiding to the tray or closing the window never ends the program.
  QGuiApplication::setQuitOnLastWindowClosed(false);

  // The tray is made with the session, after the window below has a place
  // to go; the order among these start steps shows in nothing the user sees.
  GuiSession s(config, core);
  auto made = create_main_window(s.engine, s.bridge);
  if (!made) return fail(made.error().kind, made.error().text);
  s.window.reset(*made);
  register_cjk_fallback_font();
  fill_initial_values(s.bridge, config);
  gui::set_tray_item_title(*s.tray.handle, config.language, false);
  // exit, not quit: quit first asks every window to close, and the main
  // window refuses (its close button offers the tray instead).
  s.quit_event_loop = [] { QCoreApplication::exit(0); };

  gui::UpdateOfferDeps offer_deps;
  offer_deps.view = &s.bridge;
  offer_deps.state = &s.state;
  offer_deps.tray = s.tray.handle.get();
  offer_deps.loop = &s.loop;
  offer_deps.state_file = paths::config_file_path("update_state.bin");
  UpdatePageHost update_pages(s.window.get());
  offer_deps.webviews = &update_pages;
  s.offer = gui::UpdateOffer::create(std::move(offer_deps));
  wire_main_window(s);
  auto dialogs = wire_dialogs(s);
  if (!dialogs) return fail(dialogs.error().kind, dialogs.error().text);
  gui::UpdateCheckDeps check_deps;
  check_deps.offer = s.offer;
  check_deps.state = &s.state;
  check_deps.loop = &s.loop;
  gui::spawn_update_check(check_deps, false);

  QTimer minimize_watch;
  watch_for_minimize(s, minimize_watch);
  gui::follow_window_with_update_page(s.offer, s.loop);

  gui::StatusPasses passes(s.loop.clock(), *s.tray.handle, core);
  std::thread status_thread([&] {
    gui::core_ipc_loop(passes, s.loop, [&s](gui::StatusReport report) { apply_status_report(s, std::move(report)); });
  });
  pthread_setname_np(status_thread.native_handle(), "pondrel-ui-status");

  const bool start_minimized = has_arg(argc, argv, kStartMinimized);
  s.bridge.show_window();
  if (!s.window->isVisible()) return fail(ErrorKind::Other, "the main window could not be shown");
  remember_main_window(s.window.get());
  s.loop.single_shot(std::chrono::milliseconds(1), [&s] { remember_main_window(s.window.get()); });

  const bool first_run = is_blank(config.share_name);
  if (first_run) {
    (*dialogs)->children->open_settings_at_start_up();
  } else if (start_minimized) {
    gui::hide_main_window_to_tray(s.bridge, s.state, *s.tray.handle);
  }

  const int loop_result = QGuiApplication::exec();

  // A quit closed the line with this word already; it goes out here only
  // for a loop that ended some other way, and nothing follows it.
  (void)core.close_with(core_ipc::SetSharing{false});
  s.tray.item->remove();
  if (started_core) kStartGuiLog.info("[gui:app] GUI-started core left running; sharing was disabled on exit");
  minimize_watch.stop();
  s.loop.stop();
  status_thread.join();
  s.offer.reset();
  s.window.reset();
  if (loop_result != 0) return fail(ErrorKind::Other, "event loop ended with " + std::to_string(loop_result));
  return {};
}

}  // namespace pondrel::gui_qt
