// The main window's callbacks and the status reports, bound to the GUI's
// logic. The handlers that turn the window's actions into commands, and
// the status refresh that fills the window from the core's status, are the
// logic's own (gui/); this file only connects them to the session.
#include "gui/actions.hpp"
#include "gui/language.hpp"
#include "gui/layout_drag.hpp"
#include "gui/layout_edits.hpp"
#include "gui/main_actions.hpp"
#include "gui/settings_save.hpp"
#include "gui/status_refresh.hpp"
#include "gui/tray.hpp"
#include "gui/update_check.hpp"
#include "gui_qt/gui_session.hpp"

namespace pondrel::gui_qt {

namespace {

// Ends the event loop after the tray item is gone; the caller has closed
// the line to the core with its last SetSharing(false).
void end_event_loop(GuiSession& s) {
  s.tray.item->remove();
  if (s.quit_event_loop) s.quit_event_loop();
}

gui::MainActionDeps main_action_deps(GuiSession& s) {
  gui::MainActionDeps deps;
  deps.view = &s.bridge;
  deps.state = &s.state;
  deps.tray = s.tray.handle.get();
  deps.loop = &s.loop;
  deps.core = &s.core;
  deps.remove_tray_item = [&s] { s.tray.item->remove(); };
  deps.quit_event_loop = [&s] {
    if (s.quit_event_loop) s.quit_event_loop();
  };
  return deps;
}

// Both drag paths end in the same commit: a drag the canvas began by a
// press on a tile is over once its release is committed, so the pointer
// drag it left in the state goes with it.
void bind_layout_editor(GuiSession& s, const gui::MainActionDeps& actions) {
  auto& c = s.bridge.callbacks;
  gui::LayoutEditorDeps deps;
  deps.view = &s.bridge;
  deps.state = &s.state;
  deps.clock = &s.loop.clock();
  deps.core = &s.core;
  deps.apply_sharing_state = [actions](bool enabled) { gui::apply_sharing_state(actions, enabled); };
  c.screen_tile_clicked = [deps](float px, float py, float wx, float wy, int kind) {
    gui::screen_tile_clicked(deps, px, py, wx, wy, kind);
  };
  c.layout_pointer_moved = [deps](float px, float py) { gui::layout_pointer_moved(deps, px, py); };
  c.tile_drag_started = [deps](const std::string& key) { gui::tile_drag_started(deps, key); };
  c.tile_drag_moved = [deps](const std::string& key, float dx, float dy) { gui::tile_drag_moved(deps, key, dx, dy); };
  c.tile_drag_finished = [deps](const std::string& key, float dx, float dy) {
    {
      auto state = deps.state->lock();
      if (state->pointer_drag && state->pointer_drag->key == key) state->pointer_drag.reset();
    }
    gui::tile_drag_finished(deps, key, dx, dy);
  };
  c.screen_tile_settle_requested = [deps](const std::string& key) { gui::screen_tile_settle_requested(deps, key); };
  c.screen_layout_edited = [deps](const std::string& key) { gui::apply_screen_layout(deps, key); };
  c.screen_layout_applied = [deps](const std::string& key) { gui::remove_screen(deps, key); };
  c.layout_and_sharing_applied = [deps](const std::string& key, bool enabled) {
    gui::set_machine_sharing(deps, key, enabled);
  };
}

}  // namespace

void wire_main_window(GuiSession& s) {
  auto& c = s.bridge.callbacks;
  const gui::MainActionDeps actions = main_action_deps(s);
  gui::bind_main_actions(actions, c);
  bind_layout_editor(s, actions);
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
  if (s.offer) {
    s.offer->bind_callbacks(c);
    c.update_check_requested = [&s] {
      gui::UpdateCheckDeps deps;
      deps.offer = s.offer;
      deps.state = &s.state;
      deps.loop = &s.loop;
      gui::spawn_update_check(deps, true);
    };
  }
}

void apply_status_report(GuiSession& s, gui::StatusReport report) {
  gui::StatusRefreshDeps deps;
  deps.view = &s.bridge;
  deps.state = &s.state;
  deps.tray = s.tray.handle.get();
  deps.loop = &s.loop;
  deps.core = &s.core;
  deps.quit_event_loop = [&s] { end_event_loop(s); };
  gui::refresh_status(deps, std::move(report));
}

}  // namespace pondrel::gui_qt
