#include "gui_qt/dialog_wiring.hpp"

#include "gui/main_actions.hpp"

namespace pondrel::gui_qt {

namespace {

using gui::ChildWindows;
using gui::Dialog;

// Whether the dialog still counts as open: its own Close after an action
// that already closed it must not close it twice.
bool still_open(const GuiSession& s, Dialog d) { return s.bridge.flag(gui::dialog_open_flag(d)); }

template <class F>
DialogBridge::Handler with(const std::weak_ptr<ChildWindows>& weak, F f) {
  return [weak, f = std::move(f)](const QVariantList& args) {
    if (auto c = weak.lock()) f(*c, args);
  };
}

void bind_dialog_buttons(GuiSession& s, DialogWindows& d, const gui::MainActionDeps& actions) {
  const std::weak_ptr<ChildWindows> weak = d.children;
  auto bare = [&](Dialog dialog, std::string name, void (ChildWindows::*method)()) {
    d.bridge(dialog).on(std::move(name), with(weak, [method](ChildWindows& c, const QVariantList&) { (c.*method)(); }));
  };
  auto keyed = [&](Dialog dialog, std::string name, void (ChildWindows::*method)(const std::string&)) {
    d.bridge(dialog).on(std::move(name), with(weak, [method](ChildWindows& c, const QVariantList& a) {
      if (auto key = string_arg(a, 0)) (c.*method)(*key);
    }));
  };
  auto close_once = [&](Dialog dialog, void (ChildWindows::*method)()) {
    d.bridge(dialog).on("close_requested", with(weak, [&s, dialog, method](ChildWindows& c, const QVariantList&) {
      if (still_open(s, dialog)) (c.*method)();
    }));
  };

  bare(Dialog::CloseToTray, "minimize_requested", &ChildWindows::close_dialog_minimize);
  bare(Dialog::CloseToTray, "quit_requested", &ChildWindows::close_dialog_quit);
  bare(Dialog::CloseToTray, "cancel_requested", &ChildWindows::close_dialog_cancel);

  bare(Dialog::About, "ok_clicked", &ChildWindows::about_ok);
  auto about_link = [&](std::string name, gui::AboutLink link) {
    d.bridge(Dialog::About).on(std::move(name), [actions, link](const QVariantList&) { open_about_link(actions, link); });
  };
  about_link("email_clicked", gui::AboutLink::Email);
  about_link("website_clicked", gui::AboutLink::Website);
  about_link("toolkit_link_clicked", gui::AboutLink::Toolkit);

  keyed(Dialog::ManualConnect, "connect_requested", &ChildWindows::manual_connect_submit);
  close_once(Dialog::ManualConnect, &ChildWindows::manual_connect_cancel);

  d.bridge(Dialog::Settings).on("save_requested", with(weak, [](ChildWindows& c, const QVariantList& a) {
    auto name = string_arg(a, 0);
    auto password = string_arg(a, 1);
    if (name && password) c.settings_save(*name, *password);
  }));

  close_once(Dialog::RecentConnections, &ChildWindows::recent_close);
  keyed(Dialog::RecentConnections, "restore_requested", &ChildWindows::recent_restore);

  close_once(Dialog::MachineDetails, &ChildWindows::details_close);
  keyed(Dialog::MachineDetails, "remove_requested", &ChildWindows::details_remove);
  keyed(Dialog::MachineDetails, "machine_screenshot_requested", &ChildWindows::details_screenshot);
  d.bridge(Dialog::MachineDetails).on("machine_sharing_toggled", with(weak, [](ChildWindows& c, const QVariantList& a) {
    auto key = string_arg(a, 0);
    auto enabled = bool_arg(a, 1);
    if (key && enabled) c.details_share(*key, *enabled);
  }));
  d.bridge(Dialog::MachineDetails).on("device_sharing_toggled", with(weak, [](ChildWindows& c, const QVariantList& a) {
    auto owner = string_arg(a, 0);
    auto input = string_arg(a, 1);
    auto shared = bool_arg(a, 2);
    if (owner && input && shared) c.details_input_device(*owner, *input, *shared);
  }));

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
