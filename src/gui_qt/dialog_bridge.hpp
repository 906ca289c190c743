#pragma once
// One of the GUI's small windows as the GUI's logic drives it: the logic
// writes properties by the names it uses (mostly the main window's), and
// the bridge writes them into the window's QML properties by the window's
// own names; the window's signals come back through the bridge's typed
// invokables (the table below) to the handlers in `callbacks`, and its
// close button through close_request().
//
// A caller may rely on: a property name the window does not have is
// ignored (the logic copies the main window's texts, not every window shows
// all of them); an invokable whose handler is unset does nothing; the
// window is built hidden from its compiled QML and lives as long as the
// bridge; every call is on the UI thread.
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "common/error.hpp"
#include "gui/child_windows.hpp"
#include "gui_qt/bridge_table.hpp"
#include "gui_qt/qt_toplevel.hpp"

// What the small windows report, each by the name its QML calls on its
// `bridge`, with the arguments it passes; a window raises only its own.
#define PONDREL_DIALOG_CALLBACKS(X0, X1, X2, X3)                                     \
  X0(close_requested, close_requested)                                               \
  X0(minimize_requested, minimize_requested)                                         \
  X0(quit_requested, quit_requested)                                                 \
  X0(cancel_requested, cancel_requested)                                             \
  X0(ok_clicked, ok_clicked)                                                         \
  X0(email_clicked, email_clicked)                                                   \
  X0(website_clicked, website_clicked)                                               \
  X0(toolkit_link_clicked, toolkit_link_clicked)                                     \
  X1(connect_requested, connect_requested, QString)                                  \
  X2(save_requested, save_requested, QString, QString)                               \
  X1(restore_requested, restore_requested, QString)                                  \
  X2(machine_sharing_toggled, machine_sharing_toggled, QString, bool)                \
  X1(remove_requested, remove_requested, QString)                                    \
  X1(machine_screenshot_requested, machine_screenshot_requested, QString)            \
  X3(device_sharing_toggled, device_sharing_toggled, QString, QString, bool)

namespace pondrel::gui_qt {

// The handlers of a small window's reports, in the logic's types.
struct DialogCallbacks {
  PONDREL_DIALOG_CALLBACKS(PONDREL_HANDLER0, PONDREL_HANDLER1, PONDREL_HANDLER2, PONDREL_HANDLER3)
};

// The window's compiled QML.
const char* dialog_url(gui::Dialog d);

// The window's own name for a name the logic writes; the name itself where
// the two agree.
std::string_view dialog_property_name(gui::Dialog d, std::string_view logic_name);

class DialogBridge final : public QObject, public gui::DialogView {
  Q_OBJECT

 public:
  // Builds the window; on failure the text holds the QML errors.
  static Result<std::unique_ptr<DialogBridge>> create(QQmlEngine& engine, gui::Dialog d);
  ~DialogBridge() override;

  gui::Dialog dialog() const { return dialog_; }
  QQuickWindow* window() const { return toplevel_.window(); }

  void set_text(std::string_view name, std::string value) override;
  void set_flag(std::string_view name, bool value) override;
  void set_number(std::string_view name, double value) override;
  void set_input_device_rows(std::vector<gui::InputDeviceEntry> rows) override;
  void set_recent_connections(std::vector<gui::RecentConnectionEntry> rows) override;
  double content_height() const override;

  void show() override { toplevel_.show(); }
  void hide() override { toplevel_.hide(); }
  void set_physical_size(std::int32_t w, std::int32_t h) override { toplevel_.set_physical_size(w, h); }
  void set_physical_position(std::int32_t x, std::int32_t y) override { toplevel_.set_physical_position(x, y); }
  gui::PhysicalRect toolkit_frame() const override { return toplevel_.toolkit_frame(); }
  double scale_factor() const override { return toplevel_.scale_factor(); }
  std::optional<NativeFrame> native_frame() const override { return toplevel_.native_frame(); }
  bool has_native() const override { return toplevel_.has_native(); }
  void native(gui::NativeCall call, gui::ToplevelWindow* other) override { toplevel_.native(call, other); }
  void clear_minimized() override { toplevel_.clear_minimized(); }
  void request_redraw() override { toplevel_.request_redraw(); }
  void restore() override { toplevel_.restore(); }

  DialogCallbacks callbacks;
  // The window's close button; true lets it hide.
  std::function<bool()> close_handler;

  PONDREL_DIALOG_CALLBACKS(PONDREL_INVOKABLE_DECL0, PONDREL_INVOKABLE_DECL1, PONDREL_INVOKABLE_DECL2,
                           PONDREL_INVOKABLE_DECL3)
  Q_INVOKABLE bool close_request();

 private:
  DialogBridge(gui::Dialog d, QQuickWindow* window) : dialog_(d), toplevel_(window) {}
  void put(std::string_view logic_name, QVariant value);

  gui::Dialog dialog_;
  QtToplevel toplevel_;
};

}  // namespace pondrel::gui_qt
