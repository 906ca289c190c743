#include "gui_qt/dialog_bridge.hpp"

#include "gui_qt/qml_warnings.hpp"
#include "gui_qt/qt_text.hpp"
#include "gui_qt/window_icon.hpp"

#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickWindow>

namespace pondrel::gui_qt {

namespace {

using gui::Dialog;


struct Rename {
  Dialog dialog;
  std::string_view logic;
  std::string_view window;
};

// Where the window's name differs from the one the logic writes. The
// logic copies the main window's properties under the main window's names.
constexpr Rename kRenames[] = {
    {Dialog::CloseToTray, "close_title_text", "title_text"},
    {Dialog::CloseToTray, "close_prompt_text", "prompt_text"},
    {Dialog::About, "official_website_text", "website_label_text"},
    {Dialog::About, "app_description_text", "description_text"},
    {Dialog::About, "website", "website_url_text"},
    {Dialog::About, "vendor_contact_text", "note_text"},
    {Dialog::ManualConnect, "manual_connect_text", "title_text"},
    {Dialog::ManualConnect, "manual_address", "address"},
    {Dialog::Settings, "settings_text", "title_text"},
    {Dialog::Settings, "share_name_text", "share_name_label_text"},
    {Dialog::Settings, "password_text", "password_label_text"},
    {Dialog::Settings, "optional_hint_text", "optional_text"},
    {Dialog::Settings, "save_settings_text", "save_text"},
    {Dialog::Settings, "configured_share_name", "share_name"},
    {Dialog::Settings, "configured_password", "password"},
    {Dialog::Settings, "first_run_prompt_text", "notice_text"},
    {Dialog::RecentConnections, "recent_connections_text", "title_text"},
    {Dialog::MachineDetails, "machine_details_key", "identity_key"},
    {Dialog::MachineDetails, "machine_details_name_text", "machine_name_text"},
    {Dialog::MachineDetails, "machine_details_address_text", "address_text"},
    {Dialog::MachineDetails, "machine_details_shared", "shared"},
    {Dialog::MachineDetails, "machine_details_online", "online"},
    {Dialog::MachineDetails, "device_section_visible", "input_devices_enabled"},
    {Dialog::MachineDetails, "device_list_visible_height", "list_height"},
    {Dialog::MachineDetails, "device_list_scrolls", "list_overflows"},
};

constexpr const char* kUrls[] = {
    "qrc:/Pondrel/Ui/CloseToTrayDialog.qml",   "qrc:/Pondrel/Ui/AboutWindow.qml",
    "qrc:/Pondrel/Ui/ManualConnectDialog.qml", "qrc:/Pondrel/Ui/SettingsWindow.qml",
    "qrc:/Pondrel/Ui/RecentConnectionsWindow.qml", "qrc:/Pondrel/Ui/MachineDetailsWindow.qml",
};
static_assert(std::size(kUrls) == gui::kDialogCount);

}  // namespace

const char* dialog_url(Dialog d) { return kUrls[static_cast<std::size_t>(d)]; }

std::string_view dialog_property_name(Dialog d, std::string_view logic_name) {
  for (const auto& r : kRenames) {
    if (r.dialog == d && r.logic == logic_name) return r.window;
  }
  return logic_name;
}

Result<std::unique_ptr<DialogBridge>> DialogBridge::create(QQmlEngine& engine, Dialog d) {
  QQmlComponent component(&engine, QUrl(QString::fromLatin1(dialog_url(d))));
  QObject* object = component.create();
  if (!object) return fail(ErrorKind::Other, "cannot create a dialog: " + component.errorString().toStdString());
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (!window) {
    delete object;
    return fail(ErrorKind::Other, "a dialog's root is not a window");
  }
  QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
  give_app_icon(*window);
  std::unique_ptr<DialogBridge> bridge(new DialogBridge(d, window));
  adopt_bridge(engine, *bridge);
  window->setProperty("bridge", QVariant::fromValue<QObject*>(bridge.get()));
  return bridge;
}

DialogBridge::~DialogBridge() { delete toplevel_.window(); }

void DialogBridge::put(std::string_view logic_name, QVariant value) {
  QQuickWindow* w = window();
  if (!w) return;
  QQmlProperty property(w, qt_text(dialog_property_name(dialog_, logic_name)));
  if (property.isValid() && property.isWritable()) property.write(value);
}

void DialogBridge::set_text(std::string_view name, std::string value) { put(name, qt_text(value)); }
void DialogBridge::set_flag(std::string_view name, bool value) { put(name, value); }
void DialogBridge::set_number(std::string_view name, double value) { put(name, value); }

void DialogBridge::set_input_device_rows(std::vector<gui::InputDeviceEntry> rows) {
  QVariantList out;
  for (const auto& d : rows) {
    out.append(QVariantMap{{"input_device_id", qt_text(d.input_device_id)},
                           {"kind_text", qt_text(d.kind_text)},
                           {"name", qt_text(d.name)},
                           {"owner_name", qt_text(d.owner_name)},
                           {"owner_device_id", qt_text(d.owner_device_id)},
                           {"shared", d.shared}});
  }
  put("devices", out);
}

void DialogBridge::set_recent_connections(std::vector<gui::RecentConnectionEntry> rows) {
  QVariantList out;
  for (const auto& r : rows) {
    out.append(QVariantMap{{"identity_key", qt_text(r.identity_key)}, {"label", qt_text(r.label)},
                           {"details_text", qt_text(r.details_text)}});
  }
  put("connections", out);
}

double DialogBridge::content_height() const {
  QQuickWindow* w = window();
  if (!w) return 0;
  const QVariant h = w->property("dialog_height");
  return h.isValid() ? h.toDouble() : w->height();
}

#define PONDREL_BRIDGE_CLASS DialogBridge
PONDREL_DIALOG_CALLBACKS(PONDREL_INVOKABLE_DEF0, PONDREL_INVOKABLE_DEF1, PONDREL_INVOKABLE_DEF2, PONDREL_INVOKABLE_DEF3)
#undef PONDREL_BRIDGE_CLASS

bool DialogBridge::close_request() { return close_handler ? close_handler() : true; }

}  // namespace pondrel::gui_qt
