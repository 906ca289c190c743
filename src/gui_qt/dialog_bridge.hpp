#pragma once
// One of the GUI's small windows as the GUI's logic drives it: the logic
// writes properties by the names it uses (mostly the main window's), and
// the bridge writes them into the window's QML properties by the window's
// own names; the window's signals come back through invoke() to handlers
// bound by name, and its close button through close_request().
//
// A caller may rely on: a name the window does not have is ignored; a
// callback without a handler, or with arguments of another kind than its
// handler takes, does nothing; the window is built hidden from its
// compiled QML and lives as long as the bridge; every call is on the UI
// thread.
#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/error.hpp"
#include "gui/child_windows.hpp"
#include "gui_qt/qt_toplevel.hpp"

namespace pondrel::gui_qt {

// The window's compiled QML.
const char* dialog_url(gui::Dialog d);

// The window's own name for a name the logic writes; the name itself where
// the two agree.
std::string_view dialog_property_name(gui::Dialog d, std::string_view logic_name);

class DialogBridge final : public QObject, public gui::DialogView {
  Q_OBJECT

 public:
  using Handler = std::function<void(const QVariantList&)>;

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

  // The handler of a signal of the window, by the signal's name.
  void on(std::string name, Handler handler) { handlers_[std::move(name)] = std::move(handler); }
  // The window's close button; true lets it hide.
  std::function<bool()> close_handler;

  Q_INVOKABLE void invoke(const QString& name, const QVariantList& args = {});
  Q_INVOKABLE bool close_request();

 private:
  DialogBridge(gui::Dialog d, QQuickWindow* window) : dialog_(d), toplevel_(window) {}
  void put(std::string_view logic_name, QVariant value);

  gui::Dialog dialog_;
  QtToplevel toplevel_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

// A callback argument of the kind a handler takes; none for another kind.
std::optional<std::string> string_arg(const QVariantList& args, qsizetype i);
std::optional<bool> bool_arg(const QVariantList& args, qsizetype i);

}  // namespace pondrel::gui_qt
