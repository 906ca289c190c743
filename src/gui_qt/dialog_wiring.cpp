#include "gui_qt/dialog_wiring.hpp"

#include <functional>
#include <type_traits>

#include "gui/main_actions.hpp"

namespace pondrel::gui_qt {

namespace {

using gui::ChildWindows;
using gui::Dialog;

// Whether the dialog still counts as open: its own Close after an action
// that already closed it must not close it twice.
bool still_open(const GuiSession& s, Dialog d) { return s.bridge.flag(gui::dialog_open_flag(d)); }

// A handler that reaches the windows' logic while it is there.
template <class... A>
std::function<void(A...)> with(const std::weak_ptr<ChildWindows>& weak,
                               std::type_identity_t<std::function<void(ChildWindows&, A...)>> f) {
  return [weak, f = std::move(f)](A... args) {
    if (auto c = weak.lock()) f(*c, args...);
  };
}

void bind_dialog_buttons(GuiSession& s, DialogWindows& d, const gui::MainActionDeps& actions) {
  const std::weak_ptr<ChildWindows> weak = d.children;
  auto bare = [&](void (ChildWindows::*method)()) { return with<>(weak, method); };
  auto keyed = [&](void (ChildWindows::*method)(const std::string&)) { return with<const std::string&>(weak, method); };
  auto close_once = [&](Dialog dialog, void (ChildWindows::*method)()) {
    d.bridge(dialog).callbacks.close_requested = with<>(weak, [&s, dialog, method](ChildWindows& c) {
      if (still_open(s, dialog)) (c.*method)();
    });
  };

  auto& close_dialog = d.bridge(Dialog::CloseToTray).callbacks;
  close_dialog.minimize_requested = bare(&ChildWindows::close_dialog_minimize);
  close_dialog.quit_requested = bare(&ChildWindows::close_dialog_quit);
  close_dialog.cancel_requested = bare(&ChildWindows::close_dialog_cancel);

  auto& about = d.bridge(Dialog::About).callbacks;
  about.ok_clicked = bare(&ChildWindows::about_ok);
  auto about_link = [&](gui::AboutLink link) { return [actions, link] { open_about_link(actions, link); }; };
  about.email_clicked = about_link(gui::AboutLink::Email);
  about.website_clicked = about_link(gui::AboutLink::Website);
  about.toolkit_link_clicked = about_link(gui::AboutLink::Toolkit);

  d.bridge(Dialog::ManualConnect).callbacks.connect_requested = keyed(&ChildWindows::manual_connect_submit);
  close_once(Dialog::ManualConnect, &ChildWindows::manual_connect_cancel);

  d.bridge(Dialog::Settings).callbacks.save_requested =
      with<const std::string&, const std::string&>(weak, &ChildWindows::settings_save);

  close_once(Dialog::RecentConnections, &ChildWindows::recent_close);
  d.bridge(Dialog::RecentConnections).callbacks.restore_requested = keyed(&ChildWindows::recent_restore);

  close_once(Dialog::MachineDetails, &ChildWindows::details_close);
  auto& details = d.bridge(Dialog::MachineDetails).callbacks;
  details.remove_requested = keyed(&ChildWindows::details_remove);
  details.machine_screenshot_requested = keyed(&ChildWindows::details_screenshot);
  details.machine_sharing_toggled = with<const std::string&, bool>(weak, &ChildWindows::details_share);
  details.device_sharing_toggled =
      with<const std::string&, const std::string&, bool>(weak, &ChildWindows::details_input_device);

  for (std::size_t i = 0; i < gui::kDialogCount; ++i) {
    const auto dialog = static_cast<Dialog>(i);
    d.bridges[i]->close_handler = [weak, dialog] {
      auto c = weak.lock();
      return c ? c->dialog_close_requested(dialog) : true;
    };
  }
}

void bind_opening(gui::MainWindowCallbacks& c, const std::weak_ptr<ChildWindows>& weak) {
  auto open = [weak](void (ChildWindows::*method)()) {
    return [weak, method] {
      if (auto w = weak.lock()) (w.get()->*method)();
    };
  };
  c.manual_connect_requested = open(&ChildWindows::open_manual_connect);
  c.recent_connections_requested = open(&ChildWindows::open_recent_connections);
  c.machine_details_requested = open(&ChildWindows::open_machine_details);
  c.about_requested = open(&ChildWindows::open_about);
  c.popups_dismissed = open(&ChildWindows::child_windows_dismissed);
  c.close_requested = [weak] {
    auto w = weak.lock();
    return w ? w->main_close_requested() : true;
  };
}

// The main window's own wiring binds the actions the dialogs pass on; a
// session where it has not bound one still reaches the core through it.
void bind_missing_actions(gui::MainWindowCallbacks& c, const gui::MainActionDeps& deps) {
  if (!c.manual_connect) c.manual_connect = [deps](const std::string& text) { gui::on_manual_connect(deps, text); };
  if (!c.settings_submitted) {
    c.settings_submitted = [deps](const std::string& name, const std::string& password) {
      gui::settings_save_requested(deps, name, password);
    };
  }
  if (!c.input_device_sharing_toggled) {
    c.input_device_sharing_toggled = [deps](const std::string& owner, const std::string& input, bool shared) {
      gui::toggle_input_device_sharing(deps, owner, input, shared);
    };
  }
  if (!c.screenshot_requested) c.screenshot_requested = [deps](const std::string& key) { gui::request_screenshot(deps, key); };
}

}  // namespace

Result<std::unique_ptr<DialogWindows>> build_dialog_windows(QQmlEngine& engine) {
  auto d = std::make_unique<DialogWindows>();
  for (std::size_t i = 0; i < gui::kDialogCount; ++i) {
    auto made = DialogBridge::create(engine, static_cast<Dialog>(i));
    if (!made) return fail(made.error().kind, made.error().text);
    d->bridges[i] = std::move(*made);
  }
  return d;
}

Result<std::unique_ptr<DialogWindows>> wire_dialogs(GuiSession& s) {
  auto built = build_dialog_windows(s.engine);
  if (!built) return fail(built.error().kind, built.error().text);
  auto d = std::move(*built);
  d->main_window = QtToplevel(s.window.get(), true);
  // The centred dialogs stay above the main window, as child windows do.
  for (Dialog dialog : {Dialog::CloseToTray, Dialog::About, Dialog::ManualConnect, Dialog::Settings})
    d->bridge(dialog).window()->setTransientParent(s.window.get());

  gui::ChildWindowsDeps deps;
  deps.main_view = &s.bridge;
  deps.main_window = &d->main_window;
  deps.state = &s.state;
  deps.screens = &d->screens;
  deps.loop = &s.loop;
  for (std::size_t i = 0; i < gui::kDialogCount; ++i) deps.dialogs[i] = d->bridges[i].get();
  deps.website = std::string(gui::kMakerWebsite);
  d->children = ChildWindows::create(std::move(deps));

  gui::MainActionDeps actions;
  actions.view = &s.bridge;
  actions.state = &s.state;
  actions.tray = s.tray.handle.get();
  actions.loop = &s.loop;
  actions.core = &s.core;
  actions.remove_tray_item = [&s] { s.tray.item->remove(); };
  actions.quit_event_loop = [&s] {
    if (s.quit_event_loop) s.quit_event_loop();
  };
  bind_dialog_buttons(s, *d, actions);
  bind_opening(s.bridge.callbacks, d->children);
  bind_missing_actions(s.bridge.callbacks, actions);
  return d;
}

}  // namespace pondrel::gui_qt
