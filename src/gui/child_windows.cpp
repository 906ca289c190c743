#include "gui/child_windows.hpp"


#include "common/text.hpp"
#include "gui/display.hpp"
#include "gui/language.hpp"
#include "gui/ui_texts.hpp"

namespace pondrel::gui {

namespace {

constexpr auto kCloseDelay = std::chrono::milliseconds(80);
constexpr auto kRecentreDelay = std::chrono::milliseconds(30);

constexpr std::array<MainFlag, kDialogCount> kOpenFlags = {
    MainFlag::close_dialog_open,       MainFlag::about_window_open,       MainFlag::manual_connect_open,
    MainFlag::settings_window_open,    MainFlag::recent_connections_open, MainFlag::machine_details_open};

template <class F, class... A>
void invoke(const F& callback, A&&... args) {
  if (callback) callback(std::forward<A>(args)...);
}

}  // namespace

MainFlag dialog_open_flag(Dialog d) { return kOpenFlags[static_cast<std::size_t>(d)]; }

std::shared_ptr<ChildWindows> ChildWindows::create(ChildWindowsDeps deps) {
  return std::shared_ptr<ChildWindows>(new ChildWindows(std::move(deps)));
}

template <class F>
void ChildWindows::later(std::chrono::milliseconds delay, F f) {
  if (deps_.loop == nullptr) return;
  deps_.loop->single_shot(delay, [weak = weak_from_this(), f = std::move(f)] {
    if (auto self = weak.lock()) f(*self);
  });
}

void ChildWindows::set_open_flag(Dialog d, bool open) {
  if (deps_.main_view != nullptr) deps_.main_view->set_flag(dialog_open_flag(d), open);
}

void ChildWindows::copy_texts(Dialog d, std::initializer_list<MainText> texts) {
  DialogView* w = dialog(d);
  if (w == nullptr || deps_.main_view == nullptr) return;
  for (MainText t : texts) w->set_text(main_text_name(t), deps_.main_view->text(t));
  w->set_text("font_family", deps_.main_view->string(MainString::default_font_family));
}

void ChildWindows::attach_dialog_window(Dialog d) {
  DialogView* w = dialog(d);
  if (w == nullptr) return;
  if (deps_.main_window != nullptr && deps_.main_window->has_native() && w->has_native()) {
    deps_.main_window->native(NativeCall::RemoveChildWindow, w);
    deps_.main_window->native(NativeCall::AddChildWindowAbove, w);
    w->native(NativeCall::KeepWhenClosed, nullptr);
    w->native(NativeCall::AcceptMouseEvents, nullptr);
    w->native(NativeCall::MakeKeyAndOrderFront, nullptr);
  }
  w->clear_minimized();
  w->request_redraw();
}

void ChildWindows::show_dialog_window(Dialog d) {
  DialogView* w = dialog(d);
  if (w == nullptr) return;
  w->show();
  w->clear_minimized();
  w->request_redraw();
  attach_dialog_window(d);
}

void ChildWindows::reactivate_main_window() {
  ToplevelWindow* main = deps_.main_window;
  if (main == nullptr) return;
  main->native(NativeCall::AcceptMouseEvents, nullptr);
  main->native(NativeCall::MakeKeyAndOrderFront, nullptr);
  main->restore();
  main->request_redraw();
}

void ChildWindows::hide_dialog_window(Dialog d) {
  if (DialogView* w = dialog(d)) w->hide();
  reactivate_main_window();
}

void ChildWindows::hide_now(Dialog d) {
  if (DialogView* w = dialog(d)) w->hide();
  set_open_flag(d, false);
}

void ChildWindows::close_later(Dialog d, std::function<void()> after) {
  later(kCloseDelay, [d, after = std::move(after)](ChildWindows& self) {
    if (self.deps_.main_view == nullptr) {
      if (DialogView* w = self.dialog(d)) w->hide();
    } else {
      self.hide_dialog_window(d);
    }
    if (after) after();
  });
}

void ChildWindows::center_and_attach(Dialog d, DialogSize size) {
  DialogView* w = dialog(d);
  if (w == nullptr || deps_.main_window == nullptr || deps_.screens == nullptr) return;
  center_window_on_main(*deps_.screens, *deps_.main_window, *w, size.width, size.height);
  attach_dialog_window(d);
}

void ChildWindows::open_centred(Dialog d, DialogSize size) {
  DialogView* w = dialog(d);
  if (w == nullptr || deps_.main_window == nullptr || deps_.screens == nullptr) return;
  center_window_on_main(*deps_.screens, *deps_.main_window, *w, size.width, size.height);
  show_dialog_window(d);
  center_and_attach(d, size);
  later(kRecentreDelay, [d, size](ChildWindows& self) { self.center_and_attach(d, size); });
}

void ChildWindows::open_at_pointer(Dialog d, DialogSize size, double fallback_dx, double fallback_dy) {
  DialogView* w = dialog(d);
  if (w == nullptr || deps_.main_window == nullptr || deps_.screens == nullptr) return;
  const PhysicalRect rect =
      place_window_at_pointer(*deps_.screens, *deps_.main_window, *w, fallback_dx, fallback_dy, size.width, size.height);
  show_dialog_window(d);
  set_window_frame(*w, rect);
  later(kRecentreDelay, [d, rect](ChildWindows& self) {
    if (DialogView* again = self.dialog(d)) set_window_frame(*again, rect);
  });
}

void ChildWindows::open_close_dialog() {
  set_open_flag(Dialog::CloseToTray, true);
  copy_texts(Dialog::CloseToTray, {MainText::close_title_text, MainText::close_prompt_text, MainText::minimize_text,
                                   MainText::quit_text, MainText::cancel_text});
  open_centred(Dialog::CloseToTray, kCloseDialogSize);
}

void ChildWindows::open_about() {
  set_open_flag(Dialog::About, true);
  copy_texts(Dialog::About, {MainText::about_title_text, MainText::official_website_text,
                             MainText::app_description_text, MainText::contact_label_text, MainText::email_label_text,
                             MainText::toolkit_credit_text, MainText::ok_text, MainText::version_text,
                             MainText::contact_email_text, MainText::toolkit_url_text});
  DialogView* w = dialog(Dialog::About);
  if (w == nullptr) return;
  w->set_text("website", deps_.website);
  std::string vendor;
  if (deps_.main_view != nullptr) vendor = business_note(selected_language(*deps_.main_view));
  w->set_text("vendor_contact_text", vendor);
  open_centred(Dialog::About, {kAboutWidth, w->content_height()});
}

void ChildWindows::open_manual_connect() {
  hide_now(Dialog::RecentConnections);
  hide_now(Dialog::MachineDetails);
  set_open_flag(Dialog::ManualConnect, true);
  if (DialogView* w = dialog(Dialog::ManualConnect); w != nullptr && deps_.main_view != nullptr)
    w->set_text(main_string_name(MainString::manual_address), deps_.main_view->string(MainString::manual_address));
  copy_texts(Dialog::ManualConnect, {MainText::manual_connect_text, MainText::connect_text, MainText::cancel_text});
  open_centred(Dialog::ManualConnect, kManualConnectSize);
}

void ChildWindows::open_settings_at_start_up() {
  set_open_flag(Dialog::Settings, true);
  copy_texts(Dialog::Settings, {MainText::settings_text, MainText::share_name_text, MainText::password_text,
                                MainText::optional_hint_text, MainText::save_settings_text});
  DialogView* w = dialog(Dialog::Settings);
  if (w != nullptr && deps_.main_view != nullptr) {
    for (MainString p : {MainString::configured_share_name, MainString::configured_password})
      w->set_text(main_string_name(p), deps_.main_view->string(p));
    w->set_text("first_run_prompt_text", std::string(first_run_prompt(selected_language(*deps_.main_view))));
  }
  if (w == nullptr || deps_.main_window == nullptr || deps_.screens == nullptr) return;
  center_window_on_main(*deps_.screens, *deps_.main_window, *w, kSettingsSize.width, kSettingsSize.height);
  show_dialog_window(Dialog::Settings);
  center_and_attach(Dialog::Settings, kSettingsSize);
  later(kRecentreDelay, [](ChildWindows& self) { self.center_and_attach(Dialog::Settings, kSettingsSize); });
}

void ChildWindows::open_recent_connections() {
  hide_now(Dialog::MachineDetails);
  hide_now(Dialog::ManualConnect);
  if (deps_.main_view == nullptr) return;
  set_open_flag(Dialog::RecentConnections, true);
  copy_texts(Dialog::RecentConnections,
             {MainText::recent_connections_text, MainText::restore_text, MainText::close_text});
  if (DialogView* w = dialog(Dialog::RecentConnections); w != nullptr && deps_.state != nullptr) {
    std::vector<RecentConnectionEntry> rows;
    {
      auto s = deps_.state->lock();
      if (s->status)
        rows = recent_connection_rows(s->status->layout, localized_texts(selected_language(*deps_.main_view)));
    }
    w->set_recent_connections(std::move(rows));
  }
  open_at_pointer(Dialog::RecentConnections, kRecentConnectionsSize,
                  deps_.main_view->length(MainLength::child_window_x),
                  deps_.main_view->length(MainLength::child_window_y));
}

void ChildWindows::open_machine_details() {
  hide_now(Dialog::RecentConnections);
  hide_now(Dialog::ManualConnect);
  MainWindowView* main = deps_.main_view;
  DialogView* w = dialog(Dialog::MachineDetails);
  if (main == nullptr || w == nullptr) return;
  set_open_flag(Dialog::MachineDetails, true);
  copy_texts(Dialog::MachineDetails,
             {MainText::remove_text, MainText::share_text, MainText::stop_text, MainText::input_devices_text,
              MainText::current_state_text, MainText::input_sharing_setting_text, MainText::start_sharing_text,
              MainText::stop_sharing_text,
              MainText::no_input_devices_text, MainText::keyboards_text, MainText::mice_text, MainText::close_text,
              MainText::online_text, MainText::offline_text, MainText::shared_text, MainText::not_shared_text});
  for (MainString p : {MainString::machine_details_key, MainString::machine_details_device_id,
                       MainString::machine_details_name_text, MainString::machine_details_address_text,
                       MainString::machine_details_state_text})
    w->set_text(main_string_name(p), main->string(p));
  w->set_flag(main_flag_name(MainFlag::machine_details_shared), main->flag(MainFlag::machine_details_shared));
  w->set_flag(main_flag_name(MainFlag::machine_details_online), main->flag(MainFlag::machine_details_online));

  const std::string owner = main->string(MainString::machine_details_device_id);
  std::vector<InputDeviceEntry> rows;
  for (const InputDeviceEntry& e : main->input_device_rows())
    if (e.owner_device_id == owner) rows.push_back(e);
  const bool section = main->flag(MainFlag::stored_sharing_enabled);
  const MachineDetailsGeometry g = machine_details_geometry(rows.size(), section);
  w->set_flag("device_section_visible", section);
  w->set_number("window_height", g.height);
  w->set_number("device_list_height", g.list_height);
  w->set_number("device_list_visible_height", g.visible_list_height);
  w->set_flag("device_list_scrolls", g.scrolls);
  w->set_input_device_rows(std::move(rows));
  open_at_pointer(Dialog::MachineDetails, {kMachineDetailsWidth, g.height},
                  main->length(MainLength::machine_details_x), main->length(MainLength::machine_details_y));
}

void ChildWindows::close_dialog_then(std::function<void()> MainWindowCallbacks::*callback) {
  close_later(Dialog::CloseToTray, [weak = weak_from_this(), callback] {
    auto self = weak.lock();
    if (!self) return;
    self->set_open_flag(Dialog::CloseToTray, false);
    if (self->deps_.main_view != nullptr) invoke(self->deps_.main_view->callbacks.*callback);
  });
}

void ChildWindows::close_dialog_minimize() { close_dialog_then(&MainWindowCallbacks::minimize_requested); }

void ChildWindows::close_dialog_quit() { close_dialog_then(&MainWindowCallbacks::quit_requested); }

void ChildWindows::close_dialog_cancel() {
  set_open_flag(Dialog::CloseToTray, false);
  close_later(Dialog::CloseToTray);
}

void ChildWindows::about_ok() {
  set_open_flag(Dialog::About, false);
  close_later(Dialog::About);
}

void ChildWindows::manual_connect_cancel() {
  set_open_flag(Dialog::ManualConnect, false);
  close_later(Dialog::ManualConnect);
}

void ChildWindows::manual_connect_submit(const std::string& typed) {
  if (deps_.main_view != nullptr) {
    deps_.main_view->set_string(MainString::manual_address, typed);
    invoke(deps_.main_view->callbacks.manual_connect, typed);
  }
  manual_connect_cancel();
}

void ChildWindows::settings_save(const std::string& share_name, const std::string& password) {
  const std::string trimmed(trim_white_space(share_name));
  if (trimmed.empty() || deps_.main_view == nullptr) return;
  deps_.main_view->set_string(MainString::configured_share_name, trimmed);
  deps_.main_view->set_string(MainString::configured_password, password);
  invoke(deps_.main_view->callbacks.settings_submitted, trimmed, password);
  set_open_flag(Dialog::Settings, false);
  close_later(Dialog::Settings);
}

void ChildWindows::settings_close() {
  if (deps_.main_view != nullptr && !is_blank(deps_.main_view->string(MainString::configured_share_name))) {
    set_open_flag(Dialog::Settings, false);
    close_later(Dialog::Settings);
    return;
  }
  center_and_attach(Dialog::Settings, kSettingsSize);
}

void ChildWindows::recent_close() {
  set_open_flag(Dialog::RecentConnections, false);
  close_later(Dialog::RecentConnections);
}

void ChildWindows::recent_restore(const std::string& key) {
  if (deps_.main_view != nullptr) invoke(deps_.main_view->callbacks.screen_layout_edited, key);
  recent_close();
}

void ChildWindows::details_close() {
  set_open_flag(Dialog::MachineDetails, false);
  close_later(Dialog::MachineDetails);
}

void ChildWindows::details_remove(const std::string& key) {
  if (deps_.main_view != nullptr) invoke(deps_.main_view->callbacks.screen_layout_applied, key);
  details_close();
}

void ChildWindows::details_screenshot(const std::string& key) {
  if (deps_.main_view != nullptr) invoke(deps_.main_view->callbacks.screenshot_requested, key);
  details_close();
}

void ChildWindows::details_share(const std::string& key, bool enabled) {
  if (deps_.main_view != nullptr) invoke(deps_.main_view->callbacks.layout_and_sharing_applied, key, enabled);
}

void ChildWindows::details_input_device(const std::string& owner, const std::string& input, bool shared) {
  if (deps_.main_view != nullptr) invoke(deps_.main_view->callbacks.input_device_sharing_toggled, owner, input, shared);
}

void ChildWindows::child_windows_dismissed() {
  hide_now(Dialog::RecentConnections);
  hide_now(Dialog::MachineDetails);
}

bool ChildWindows::dialog_close_requested(Dialog d) {
  switch (d) {
    case Dialog::Settings:
      settings_close();
      return false;
    case Dialog::CloseToTray:
    case Dialog::About:
    case Dialog::ManualConnect:
      reactivate_main_window();
      set_open_flag(d, false);
      return true;
    case Dialog::RecentConnections:
    case Dialog::MachineDetails:
      set_open_flag(d, false);
      return true;
  }
  return true;
}

bool ChildWindows::main_close_requested() {
  open_close_dialog();
  return true;
}

}  // namespace pondrel::gui
