#pragma once
// The main window's root as QML sees it and as the GUI's logic drives it:
// one property map holding every text, string, flag and length of the view
// tables by its own name (so the tables are written once, in
// gui/main_window_view.hpp), the list models, and invoke(), the one door
// through which the window raises its callbacks.
//
// A caller may rely on: every property exists from construction with the
// window's default; QML writes (the dismiss area clearing a flag) read back
// through the view getters; invoke() of a callback without a handler, or
// with arguments that do not fit, does nothing; every call is on the UI
// thread.
#include <QPointer>
#include <QQmlPropertyMap>
#include <QQuickWindow>
#include <QVariantList>

#include "gui/main_window_view.hpp"
#include "gui_qt/row_model.hpp"

namespace pondrel::gui_qt {

class MainWindowBridge final : public QQmlPropertyMap, public gui::MainWindowView {
  Q_OBJECT

 public:
  explicit MainWindowBridge(QObject* parent = nullptr);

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

  RowListModel& machines_model() { return *machines_; }
  RowListModel& recent_model() { return *recent_; }

  // A callback of the window by its name, with its arguments in order.
  Q_INVOKABLE void invoke(const QString& name, const QVariantList& args = {});
  // The window's close button; true keeps the window open.
  Q_INVOKABLE bool close_request();

 private:
  void put(std::string_view name, QVariant value);
  QVariant get(std::string_view name) const;

  RowListModel* machines_;
  RowListModel* recent_;
  std::vector<gui::InputDeviceEntry> input_devices_;
  QPointer<QQuickWindow> window_;
};

// Every callback name invoke() knows, in the order of MainWindowCallbacks.
std::vector<std::string_view> bridge_callback_names();

}  // namespace pondrel::gui_qt
