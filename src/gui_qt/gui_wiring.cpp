// The main window's callbacks and the status reports, bound to the GUI's
// logic. The handlers that turn the window's actions into commands, and
// the status refresh that fills the window from the core's status, are the
// logic's own (gui/); this file only connects them to the session.
#include "common/log.hpp"
#include "core_ipc/ipc_files.hpp"
#include "gui/actions.hpp"
#include "gui/language.hpp"
#include "gui/settings_save.hpp"
#include "gui/tray.hpp"
#include "gui_qt/gui_session.hpp"

namespace pondrel::gui_qt {

namespace {

const log::Logger kGuiWiringLog("pondrel::gui_app");

void toggle_tray_show(GuiSession& s) {
  const bool hidden = s.state.lock()->hidden_to_tray;
  if (hidden) {
    gui::show_main_window(s.bridge, s.state, *s.tray.handle, s.loop);
  } else {
    gui::hide_main_window_to_tray(s.bridge, s.state, *s.tray.handle);
  }
}

// Until the status refresh of the GUI's logic is bound here, the window
// shows whether a fresh status arrives.
void show_core_state(GuiSession& s, const gui::StatusReport& report) {
  const bool running = report.status.has_value();
  s.bridge.set_flag(gui::MainFlag::core_running, running);
  s.bridge.set_text(gui::MainText::status_text_text,
                    running ? s.bridge.text(gui::MainText::running_text) : std::string("Starting..."));
}

}  // namespace

void quit_gui(GuiSession& s) {
  (void)core_ipc::send_core_command(core_ipc::SetSharing{false});
  s.tray.item->remove();
  if (s.quit_event_loop) s.quit_event_loop();
}

void wire_main_window(GuiSession& s) {
  auto& c = s.bridge.callbacks;
  c.minimize_requested = [&s] { gui::hide_main_window_to_tray(s.bridge, s.state, *s.tray.handle); };
  c.quit_requested = [&s] { quit_gui(s); };
  c.language_selected = [&s](const std::string& name) {
    gui::LanguageChoiceDeps deps;
    deps.view = &s.bridge;
    deps.state = &s.state;
    deps.tray = s.tray.handle.get();
    if (s.offer) {
      deps.reapply_update_notes = [offer = std::weak_ptr(s.offer)](const gui::UpdateInfo& info, config::UiLanguage l) {
        if (auto o = offer.lock()) o->reapply_notes(info, l);
      };
    }
    deps.save = gui::save_app_config;
    gui::on_language_selected(deps, name);
  };
  // Keeps the window: its close button offers to minimise or quit instead.
  c.close_requested = [] { return true; };
  if (s.offer) s.offer->bind_callbacks(c);
}

void apply_status_report(GuiSession& s, gui::StatusReport report) {
  for (const auto& command : report.gui_commands) {
    if (std::holds_alternative<core_ipc::ShowMainWindow>(command)) {
      gui::show_main_window(s.bridge, s.state, *s.tray.handle, s.loop);
    }
  }
  for (auto action : report.tray_actions) {
    switch (action) {
      case gui::TrayAction::DoubleClick:
        gui::show_main_window(s.bridge, s.state, *s.tray.handle, s.loop);
        break;
      case gui::TrayAction::Show:
        toggle_tray_show(s);
        break;
      case gui::TrayAction::Quit:
        quit_gui(s);
        return;
    }
  }
  show_core_state(s, report);
}

}  // namespace pondrel::gui_qt
