#include "gui_qt/main_window_bridge.hpp"

#include <functional>
#include <string_view>
#include <utility>

#include "gui_qt/qt_text.hpp"

#include "gui/ui_texts.hpp"
#include "gui_qt/window_glue.hpp"

namespace pondrel::gui_qt {

namespace {

using gui::MainFlag;
using gui::MainLength;
using gui::MainString;
using gui::MainText;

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

// Each property's change signal, in the order of its table.
using ChangeSignal = void (MainWindowBridge::*)();
#define PONDREL_SIGNAL_ENTRY(n) &MainWindowBridge::n##_changed,
constexpr ChangeSignal kTextChanged[] = {PONDREL_MAIN_WINDOW_TEXTS(PONDREL_SIGNAL_ENTRY)};
constexpr ChangeSignal kStringChanged[] = {PONDREL_MAIN_WINDOW_STRINGS(PONDREL_SIGNAL_ENTRY)};
constexpr ChangeSignal kFlagChanged[] = {PONDREL_MAIN_WINDOW_FLAGS(PONDREL_SIGNAL_ENTRY)};
constexpr ChangeSignal kLengthChanged[] = {PONDREL_MAIN_WINDOW_LENGTHS(PONDREL_SIGNAL_ENTRY)};
#undef PONDREL_SIGNAL_ENTRY

// The callback table covers every handler of MainWindowCallbacks, each
// once: as many rows as handlers (all of them std::functions of one size;
// the close request answers through close_request()), no handler twice.
#define PONDREL_HANDLER_NAME0(qml, handler) #handler,
#define PONDREL_HANDLER_NAME1(qml, handler, ...) #handler,
constexpr std::string_view kHandlerNames[] = {PONDREL_MAIN_WINDOW_CALLBACKS(
    PONDREL_HANDLER_NAME0, PONDREL_HANDLER_NAME1, PONDREL_HANDLER_NAME1, PONDREL_HANDLER_NAME1, PONDREL_HANDLER_NAME1)};
#undef PONDREL_HANDLER_NAME0
#undef PONDREL_HANDLER_NAME1
static_assert(sizeof(gui::MainWindowCallbacks) == (std::size(kHandlerNames) + 1) * sizeof(std::function<void()>),
              "a handler of MainWindowCallbacks has no row in the callback table");
constexpr bool all_distinct(const auto& names) {
  for (std::size_t i = 0; i < std::size(names); ++i)
    for (std::size_t j = i + 1; j < std::size(names); ++j)
      if (names[i] == names[j]) return false;
  return true;
}
static_assert(all_distinct(kHandlerNames), "a handler has two rows in the callback table");

template <class Kind, class Value, std::size_t N>
void store(std::array<Value, N>& values, const ChangeSignal (&changed)[N], Kind p, const Value& v,
           MainWindowBridge& bridge) {
  auto& slot = values[static_cast<std::size_t>(p)];
  if (slot == v) return;
  slot = v;
  Q_EMIT (bridge.*changed[static_cast<std::size_t>(p)])();
}

}  // namespace

MainWindowBridge::MainWindowBridge(QObject* parent)
    : QObject(parent),
      machines_(new RowListModel({"keyboards", "mice", "address_text", "key", "label", "device_id",
                                  "size_text", "position_text", "state_text", "x", "y", "width",
                                  "height", "remote", "current", "source", "enabled", "online"},
                                 this)),
      recent_(new RowListModel({"key", "label", "details_text"}, this)) {
  const auto& english = gui::localized_texts(config::UiLanguage::English);
  for (std::size_t i = 0; i < gui::kUiTextCount; ++i) {
    const auto t = static_cast<gui::UiText>(i);
    if (auto p = gui::ui_text_property(t)) texts_[static_cast<std::size_t>(*p)] = qt_text(english[t]);
  }
  for (const auto& d : kTextDefaults) texts_[static_cast<std::size_t>(d.property)] = qt_text(d.value);
  for (const auto& d : kLengthDefaults) lengths_[static_cast<std::size_t>(d.property)] = d.value;
}

void MainWindowBridge::write(MainText p, const QString& v) { store(texts_, kTextChanged, p, v, *this); }
void MainWindowBridge::write(MainString p, const QString& v) { store(strings_, kStringChanged, p, v, *this); }
void MainWindowBridge::write(MainFlag p, bool v) { store(flags_, kFlagChanged, p, v, *this); }
void MainWindowBridge::write(MainLength p, double v) { store(lengths_, kLengthChanged, p, v, *this); }

void MainWindowBridge::set_text(MainText p, std::string v) { write(p, qt_text(v)); }
std::string MainWindowBridge::text(MainText p) const { return texts_[static_cast<std::size_t>(p)].toStdString(); }
void MainWindowBridge::set_string(MainString p, std::string v) { write(p, qt_text(v)); }
std::string MainWindowBridge::string(MainString p) const { return strings_[static_cast<std::size_t>(p)].toStdString(); }
void MainWindowBridge::set_flag(MainFlag p, bool v) { write(p, v); }
bool MainWindowBridge::flag(MainFlag p) const { return flags_[static_cast<std::size_t>(p)]; }
void MainWindowBridge::set_length(MainLength p, double v) { write(p, v); }
double MainWindowBridge::length(MainLength p) const { return lengths_[static_cast<std::size_t>(p)]; }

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
  if (list == language_options_) return;
  language_options_ = std::move(list);
  Q_EMIT language_options_changed();
}
void MainWindowBridge::set_language_index(int index) {
  if (index == language_index_) return;
  language_index_ = index;
  Q_EMIT language_selector_index_changed();
}
int MainWindowBridge::language_index() const { return language_index_; }

void MainWindowBridge::set_window(QQuickWindow* window) { window_ = window; }

void MainWindowBridge::show_window() {
  if (!window_) return;
  window_->show();
  restore_main_window(*window_);
}

void MainWindowBridge::hide_window() {
  if (window_) window_->hide();
}

#define PONDREL_BRIDGE_CLASS MainWindowBridge
PONDREL_MAIN_WINDOW_CALLBACKS(PONDREL_INVOKABLE_DEF0, PONDREL_INVOKABLE_DEF1, PONDREL_INVOKABLE_DEF2,
                              PONDREL_INVOKABLE_DEF3, PONDREL_INVOKABLE_DEF5)
#undef PONDREL_BRIDGE_CLASS

bool MainWindowBridge::close_request() { return callbacks.close_requested ? callbacks.close_requested() : false; }

}  // namespace pondrel::gui_qt
