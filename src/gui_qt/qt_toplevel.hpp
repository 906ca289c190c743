#pragma once
// A toolkit window as the GUI's placement logic sees it, and the screens
// and pointer as the toolkit reports them. The toolkit gives logical
// pixels with the origin at the top left of the primary screen; the logic
// wants physical pixels for windows and the window system's points with
// the origin at the bottom left for screens, so the conversions live here.
//
// A caller may rely on: every call on a window that is gone does nothing
// (frames read as empty); there is no native window on this platform, so
// the native calls are no-ops and has_native() is false.
#include <QPointer>
#include <QQuickWindow>

#include "gui/window_placement.hpp"

namespace pondrel::gui_qt {

class QtToplevel : public gui::ToplevelWindow {
 public:
  // restore_as_main: the restore step un-minimises and raises as the main
  // window's restore does; a dialog only shows and raises.
  explicit QtToplevel(QQuickWindow* window = nullptr, bool restore_as_main = false)
      : window_(window), restore_as_main_(restore_as_main) {}
  void set_window(QQuickWindow* window) { window_ = window; }
  QQuickWindow* window() const { return window_; }

  void show() override;
  void hide() override;
  void set_physical_size(std::int32_t width, std::int32_t height) override;
  void set_physical_position(std::int32_t x, std::int32_t y) override;
  gui::PhysicalRect toolkit_frame() const override;
  double scale_factor() const override;
  std::optional<NativeFrame> native_frame() const override { return std::nullopt; }
  bool has_native() const override { return false; }
  void native(gui::NativeCall, gui::ToplevelWindow*) override {}
  void clear_minimized() override;
  void request_redraw() override;
  void restore() override;

 private:
  QPointer<QQuickWindow> window_;
  bool restore_as_main_ = false;
};

class QtScreens final : public gui::ScreenSource {
 public:
  std::vector<gui::ScreenInfo> screens() const override;
  std::optional<gui::ScreenInfo> main_screen() const override;
  gui::PointerLocation pointer() const override;
};

}  // namespace pondrel::gui_qt
