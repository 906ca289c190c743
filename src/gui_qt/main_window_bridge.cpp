#include "gui_qt/main_window_bridge.hpp"
#include "gui_qt/qt_text.hpp"

#include <tuple>
#include <utility>

#include "gui/ui_texts.hpp"
#include "gui_qt/window_glue.hpp"

namespace pondrel::gui_qt {

namespace {

using gui::MainFlag;
using gui::MainLength;
using gui::MainString;
using gui::MainText;

std::string s(const QVariant& v) { return v.toString().toStdString(); }

// The root's texts before any language is applied: the English table,
// except where the window's own defaults differ from it.
struct TextDefault {
  MainText property;
  std::string_view value;
};
constexpr TextDefault kTextDefaults[] = {
    {MainText::window_title_text, "Pondrel"},
    {MainText::menu_sharing_text, "Sharing"},
    {MainText::minimize_text, "Minimize"},
    {MainText::not_shared_text, "Not shared"},
    {MainText::official_website_text, ""},
    {MainText::stop_sharing_text, "Stop sharing"},
    {MainText::connected_count_text, "0 connected"},
    {MainText::status_text_text, "Starting..."},
    {MainText::local_address_text, "127.0.0.1"},
    {MainText::share_input_text, "Share Input"},
    {MainText::contact_email_text, gui::kContactEmail},
};

struct LengthDefault {
  MainLength property;
  double value;
};
constexpr LengthDefault kLengthDefaults[] = {
    {MainLength::status_chip_width, 88},
    {MainLength::manual_connect_button_width, 84},
    {MainLength::sharing_button_width, 96},
    {MainLength::minimize_button_width, 96},
    {MainLength::recent_connections_button_width, 82},
    {MainLength::accessibility_button_width, 100},
    {MainLength::input_monitoring_button_width, 116},
    {MainLength::firewall_button_width, 112},
    {MainLength::repair_permissions_button_width, 116},
    {MainLength::source_button_width, 78},
    {MainLength::current_button_width, 72},
    {MainLength::permission_notice_height, 92},
    {MainLength::update_panel_height, 100},
};

QVariantList device_list(const std::vector<gui::InputDeviceEntry>& devices) {
  QVariantList out;
  for (const auto& d : devices) {
    out.append(QVariantMap{{"id", qt_text(d.input_device_id)},
                           {"kind_text", qt_text(d.kind_text)},
                           {"name", qt_text(d.name)},
                           {"machine_name", qt_text(d.owner_name)},
                           {"machine_id", qt_text(d.owner_device_id)},
                           {"shared", d.shared}});
  }
  return out;
}

QVariantMap tile_row(const gui::ScreenTileRow& r) {
  return {{"keyboards", device_list(r.keyboards)}, {"mice", device_list(r.mice)},
          {"address_text", qt_text(r.address_text)},     {"key", qt_text(r.identity_key)},
          {"label", qt_text(r.label)},                   {"device_id", qt_text(r.device_id)},
          {"size_text", qt_text(r.resolution_text)},     {"position_text", qt_text(r.position_text)},
          {"state_text", qt_text(r.state_text)},         {"x", r.x},
          {"y", r.y},                              {"width", r.width},
          {"height", r.height},                    {"remote", r.remote},
          {"current", r.current},                  {"source", r.source},
          {"enabled", r.enabled},                  {"online", r.online}};
}

// A callback argument from what QML passed; a value of another kind than
// the handler takes is refused.
template <class T>
std::optional<T> arg(const QVariant& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!v.canConvert<QString>()) return std::nullopt;
    return s(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.typeId() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
  } else {
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) return std::nullopt;
    return static_cast<T>(d);
  }
}

template <class R, class... A, std::size_t... I>
void call_with(const std::function<R(A...)>& fn, const QVariantList& args, std::index_sequence<I...>) {
  auto converted = std::tuple{arg<std::decay_t<A>>(args.value(static_cast<qsizetype>(I)))...};
  (void)converted;  // unused for a callback without arguments
  if (!(std::get<I>(converted).has_value() && ...)) return;
  fn(*std::get<I>(converted)...);
}

template <class R, class... A>
void call(const std::function<R(A...)>& fn, const QVariantList& args) {
  if (!fn || args.size() != static_cast<qsizetype>(sizeof...(A))) return;
  call_with(fn, args, std::index_sequence_for<A...>{});
}

#define PONDREL_BRIDGE_CALLBACKS(X)                                                            \
  X(gui_autostart_changed) X(update_check_requested) X(popups_dismissed)                      \
  X(update_prompt_dismissed) X(screen_layout_applied) X(minimize_requested)                   \
  X(language_selected) X(layout_canvas_pressed) X(manual_connect)                             \
  X(open_accessibility_settings) X(machine_details_requested) X(open_firewall_settings)       \
  X(open_input_monitoring_settings) X(manual_connect_requested) X(open_website)               \
  X(recent_connections_requested) X(open_link) X(open_update_link) X(quit_requested)          \
  X(check_for_updates) X(screenshot_requested) X(screen_layout_edited) X(settings_submitted)  \
  X(tile_drag_started) X(tile_drag_committed) X(screen_tile_settle_requested) X(layout_and_sharing_applied)        \
  X(sharing_set_requested) X(settings_edited) X(about_requested)                              \
  X(input_device_sharing_toggled) X(sharing_toggle_requested)

struct CallbackEntry {
  std::string_view name;
  void (*run)(gui::MainWindowCallbacks&, const QVariantList&);
};

#define PONDREL_CALLBACK_ENTRY(n) \
  CallbackEntry{#n, [](gui::MainWindowCallbacks& c, const QVariantList& a) { call(c.n, a); }},
constexpr CallbackEntry kCallbacks[] = {PONDREL_BRIDGE_CALLBACKS(PONDREL_CALLBACK_ENTRY)};
#undef PONDREL_CALLBACK_ENTRY

}  // namespace

std::vector<std::string_view> bridge_callback_names() {
  std::vector<std::string_view> names;
  for (const auto& e : kCallbacks) names.push_back(e.name);
  names.push_back("close_requested");
  return names;
}

MainWindowBridge::MainWindowBridge(QObject* parent)
    : QQmlPropertyMap(this, parent),
      machines_(new RowListModel({"keyboards", "mice", "address_text", "key", "label", "device_id",
                                  "size_text", "position_text", "state_text", "x", "y", "width",
                                  "height", "remote", "current", "source", "enabled", "online"},
                                 this)),
      recent_(new RowListModel({"key", "label", "details_text"}, this)) {
  for (std::size_t i = 0; i < gui::kMainTextCount; ++i) put(gui::main_text_name(static_cast<MainText>(i)), QString());
  const auto& english = gui::localized_texts(config::UiLanguage::English);
  for (std::size_t i = 0; i < gui::kUiTextCount; ++i) {
    const auto t = static_cast<gui::UiText>(i);
    if (auto p = gui::ui_text_property(t)) put(gui::main_text_name(*p), qt_text(english[t]));
  }
  for (const auto& d : kTextDefaults) put(gui::main_text_name(d.property), qt_text(d.value));
  for (std::size_t i = 0; i < gui::kMainStringCount; ++i) put(gui::main_string_name(static_cast<MainString>(i)), QString());
  for (std::size_t i = 0; i < gui::kMainFlagCount; ++i) put(gui::main_flag_name(static_cast<MainFlag>(i)), false);
  for (std::size_t i = 0; i < gui::kMainLengthCount; ++i) put(gui::main_length_name(static_cast<MainLength>(i)), 0.0);
  for (const auto& d : kLengthDefaults) put(gui::main_length_name(d.property), d.value);
  put("machines", QVariant::fromValue<QObject*>(machines_));
  put("recent_connections", QVariant::fromValue<QObject*>(recent_));
  put("language_options", QStringList());
  put("language_selector_index", 0);
}

// An unchanged value is not written again: every write re-runs the bindings
// that read it and repaints, and the status refresh writes many values
// unchanged three times a second.
void MainWindowBridge::put(std::string_view name, QVariant value) {
  const QString key = qt_text(name);
  if (contains(key) && this->value(key) == value) return;
  insert(key, std::move(value));
}
QVariant MainWindowBridge::get(std::string_view name) const { return value(qt_text(name)); }

void MainWindowBridge::set_text(MainText p, std::string v) { put(gui::main_text_name(p), qt_text(v)); }
std::string MainWindowBridge::text(MainText p) const { return s(get(gui::main_text_name(p))); }
void MainWindowBridge::set_string(MainString p, std::string v) { put(gui::main_string_name(p), qt_text(v)); }
std::string MainWindowBridge::string(MainString p) const { return s(get(gui::main_string_name(p))); }
void MainWindowBridge::set_flag(MainFlag p, bool v) { put(gui::main_flag_name(p), v); }
bool MainWindowBridge::flag(MainFlag p) const { return get(gui::main_flag_name(p)).toBool(); }
void MainWindowBridge::set_length(MainLength p, double v) { put(gui::main_length_name(p), v); }
double MainWindowBridge::length(MainLength p) const { return get(gui::main_length_name(p)).toDouble(); }

void MainWindowBridge::set_machines(std::vector<gui::ScreenTileRow> rows) {
  QList<QVariantMap> out;
  for (const auto& r : rows) out.append(tile_row(r));
  machines_->set_rows(std::move(out));
}

void MainWindowBridge::set_recent_connections(std::vector<gui::RecentConnectionEntry> rows) {
  QList<QVariantMap> out;
  for (const auto& r : rows) {
    out.append({{"key", qt_text(r.identity_key)}, {"label", qt_text(r.label)}, {"details_text", qt_text(r.details_text)}});
  }
  recent_->set_rows(std::move(out));
}

void MainWindowBridge::set_input_device_rows(std::vector<gui::InputDeviceEntry> rows) {
  input_devices_ = std::move(rows);
}
std::vector<gui::InputDeviceEntry> MainWindowBridge::input_device_rows() const { return input_devices_; }

void MainWindowBridge::set_language_options(std::vector<std::string> names) {
  QStringList list;
  for (const auto& n : names) list.append(qt_text(n));
  put("language_options", list);
}
void MainWindowBridge::set_language_index(int index) { put("language_selector_index", index); }
int MainWindowBridge::language_index() const { return get("language_selector_index").toInt(); }

void MainWindowBridge::set_window(QQuickWindow* window) { window_ = window; }

void MainWindowBridge::show_window() {
  if (!window_) return;
  window_->show();
  restore_main_window(*window_);
}

void MainWindowBridge::hide_window() {
  if (window_) window_->hide();
}

void MainWindowBridge::invoke(const QString& name, const QVariantList& args) {
  const auto wanted = name.toStdString();
  for (const auto& e : kCallbacks) {
    if (e.name == wanted) {
      e.run(callbacks, args);
      return;
    }
  }
}

bool MainWindowBridge::close_request() { return callbacks.close_requested ? callbacks.close_requested() : false; }

}  // namespace pondrel::gui_qt
