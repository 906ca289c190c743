#pragma once
// The main window's root as QML sees it (`app`) and as the GUI's logic
// drives it: one typed property per entry of the view's tables
// (gui/main_window_view.hpp), the list models, and one invokable per
// callback of the table below, so every name is written once and a name
// the QML gets wrong is a QML warning instead of a silent empty value.
//
// A caller may rely on: every property exists from construction with the
// window's default; texts are read-only to QML, while strings, flags and
// lengths QML may write (a tile drag, the dismiss area clearing a flag)
// and the logic reads back through the view getters; a property signals a
// change only when its value changes; an invokable whose handler is unset
// does nothing; every call is on the UI thread.
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <array>

#include "gui/main_window_view.hpp"
#include "gui_qt/bridge_table.hpp"
#include "gui_qt/row_model.hpp"

// The window's callbacks: the name QML calls, the handler of
// gui::MainWindowCallbacks it reaches, and the arguments QML passes. The
// window and the logic name two of them differently (a press on the canvas,
// a dragged tile let go); this table is where one becomes the other.
#define PONDREL_MAIN_WINDOW_CALLBACKS(X0, X1, X2, X3, X5)                                     \
  X1(gui_autostart_changed, gui_autostart_changed, bool)                                      \
  X0(update_check_requested, update_check_requested)                                          \
  X0(popups_dismissed, popups_dismissed)                                                      \
  X0(update_prompt_dismissed, update_prompt_dismissed)                                        \
  X1(screen_layout_applied, screen_layout_applied, QString)                                   \
  X0(minimize_requested, minimize_requested)                                                  \
  X1(language_selected, language_selected, QString)                                           \
  X5(layout_canvas_pressed, screen_tile_clicked, double, double, double, double, int)         \
  X2(layout_canvas_dragged, layout_pointer_moved, double, double)                             \
  X1(manual_connect, manual_connect, QString)                                                 \
  X0(open_accessibility_settings, open_accessibility_settings)                                \
  X0(machine_details_requested, machine_details_requested)                                    \
  X0(open_firewall_settings, open_firewall_settings)                                          \
  X0(open_input_monitoring_settings, open_input_monitoring_settings)                          \
  X0(manual_connect_requested, manual_connect_requested)                                      \
  X0(open_website, open_website)                                                              \
  X0(recent_connections_requested, recent_connections_requested)                              \
  X1(open_link, open_link, QString)                                                           \
  X0(open_update_link, open_update_link)                                                      \
  X0(quit_requested, quit_requested)                                                          \
  X0(check_for_updates, check_for_updates)                                                    \
  X1(screenshot_requested, screenshot_requested, QString)                                     \
  X1(screen_layout_edited, screen_layout_edited, QString)                                     \
  X2(settings_submitted, settings_submitted, QString, QString)                                \
  X1(tile_drag_started, tile_drag_started, QString)                                           \
  X3(tile_drag_moved, tile_drag_moved, QString, double, double)                               \
  X3(tile_drag_committed, tile_drag_finished, QString, double, double)                        \
  X1(screen_tile_settle_requested, screen_tile_settle_requested, QString)                     \
  X2(layout_and_sharing_applied, layout_and_sharing_applied, QString, bool)                   \
  X1(sharing_set_requested, sharing_set_requested, bool)                                      \
  X2(settings_edited, settings_edited, QString, QString)                                      \
  X0(about_requested, about_requested)                                                        \
  X3(input_device_sharing_toggled, input_device_sharing_toggled, QString, QString, bool)      \
  X0(sharing_toggle_requested, sharing_toggle_requested)

// The properties made from the view's tables: texts QML only reads, the
// other kinds it may write as well.
#define PONDREL_BRIDGE_TEXT(n)                                                   \
  Q_PROPERTY(QString n READ n NOTIFY n##_changed FINAL)                          \
  QString n() const { return texts_[static_cast<std::size_t>(gui::MainText::n)]; } \
  Q_SIGNAL void n##_changed();
#define PONDREL_BRIDGE_VALUE(n, Type, Kind, store)                             \
  Q_PROPERTY(Type n READ n WRITE set_##n NOTIFY n##_changed FINAL)           \
  Type n() const { return store[static_cast<std::size_t>(gui::Kind::n)]; }  \
  void set_##n(const Type& v) { write(gui::Kind::n, v); }                     \
  Q_SIGNAL void n##_changed();
#define PONDREL_BRIDGE_STRING(n) PONDREL_BRIDGE_VALUE(n, QString, MainString, strings_)
#define PONDREL_BRIDGE_FLAG(n) PONDREL_BRIDGE_VALUE(n, bool, MainFlag, flags_)
#define PONDREL_BRIDGE_LENGTH(n) PONDREL_BRIDGE_VALUE(n, double, MainLength, lengths_)

namespace pondrel::gui_qt {

class MainWindowBridge final : public QObject, public gui::MainWindowView {
  Q_OBJECT
  Q_PROPERTY(pondrel::gui_qt::RowListModel* machines READ machines CONSTANT FINAL)
  Q_PROPERTY(pondrel::gui_qt::RowListModel* recent_connections READ recent_connections CONSTANT FINAL)
  Q_PROPERTY(QStringList language_options READ language_options NOTIFY language_options_changed FINAL)
  Q_PROPERTY(int language_selector_index READ language_selector_index NOTIFY language_selector_index_changed FINAL)

 public:
  explicit MainWindowBridge(QObject* parent = nullptr);

  PONDREL_MAIN_WINDOW_TEXTS(PONDREL_BRIDGE_TEXT)
  PONDREL_MAIN_WINDOW_STRINGS(PONDREL_BRIDGE_STRING)
  PONDREL_MAIN_WINDOW_FLAGS(PONDREL_BRIDGE_FLAG)
  PONDREL_MAIN_WINDOW_LENGTHS(PONDREL_BRIDGE_LENGTH)

  RowListModel* machines() const { return machines_; }
  RowListModel* recent_connections() const { return recent_; }
  QStringList language_options() const { return language_options_; }
  int language_selector_index() const { return language_index_; }
  Q_SIGNAL void language_options_changed();
  Q_SIGNAL void language_selector_index_changed();

  void set_text(gui::MainText p, std::string value) override;
  std::string text(gui::MainText p) const override;
  void set_string(gui::MainString p, std::string value) override;
  std::string string(gui::MainString p) const override;
  void set_flag(gui::MainFlag p, bool value) override;
  bool flag(gui::MainFlag p) const override;
  void set_length(gui::MainLength p, double value) override;
  double length(gui::MainLength p) const override;

  void set_machines(std::vector<gui::ScreenTileRow> rows) override;
  void set_recent_connections(std::vector<gui::RecentConnectionEntry> rows) override;
  void set_input_device_rows(std::vector<gui::InputDeviceEntry> rows) override;
  std::vector<gui::InputDeviceEntry> input_device_rows() const override;
  void set_language_options(std::vector<std::string> names) override;
  void set_language_index(int index) override;
  int language_index() const override;

  void show_window() override;
  void hide_window() override;

  // The window the QML root made; show/hide act on it.
  void set_window(QQuickWindow* window);
  QQuickWindow* window() const { return window_; }

  PONDREL_MAIN_WINDOW_CALLBACKS(PONDREL_INVOKABLE_DECL0, PONDREL_INVOKABLE_DECL1, PONDREL_INVOKABLE_DECL2,
                                PONDREL_INVOKABLE_DECL3, PONDREL_INVOKABLE_DECL5)
  // The window's close button; true keeps the window open.
  Q_INVOKABLE bool close_request();

 private:
  // Writes a value and signals its change; an unchanged value is not
  // written again: every write re-runs the bindings that read it and
  // repaints, and the status refresh writes many values unchanged three
  // times a second.
  void write(gui::MainText p, const QString& v);
  void write(gui::MainString p, const QString& v);
  void write(gui::MainFlag p, bool v);
  void write(gui::MainLength p, double v);

  std::array<QString, gui::kMainTextCount> texts_;
  std::array<QString, gui::kMainStringCount> strings_;
  std::array<bool, gui::kMainFlagCount> flags_{};
  std::array<double, gui::kMainLengthCount> lengths_{};
  RowListModel* machines_;
  RowListModel* recent_;
  QStringList language_options_;
  int language_index_ = 0;
  std::vector<gui::InputDeviceEntry> input_devices_;
  QPointer<QQuickWindow> window_;
};

}  // namespace pondrel::gui_qt

#undef PONDREL_BRIDGE_TEXT
#undef PONDREL_BRIDGE_VALUE
#undef PONDREL_BRIDGE_STRING
#undef PONDREL_BRIDGE_FLAG
#undef PONDREL_BRIDGE_LENGTH
