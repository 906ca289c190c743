#pragma once
// Where the GUI's small windows go: the screens as the window system
// reports them (frames with the origin at the bottom left, in points), the
// pointer, and the toolkit's window handles, and from them the physical
// rectangles (device pixels, origin top left) of a dialog centred over the
// main window or put at the pointer, always kept inside a screen's visible
// area. The toolkit bridge implements the two interfaces; tests record.
//
// A caller may rely on: sizes are at least 1 pixel; rounding is half away
// from zero and saturates at the i32 range (NaN gives 0); a screen scale
// that is zero, negative, subnormal, infinite or NaN is taken as 1; with
// no screen at all a dialog stays 12 logical units inside the main window.
#include <optional>
#include <vector>

#include "gui/update_webview.hpp"

namespace pondrel::gui {

// A rectangle in the window system's points, origin at the bottom left.
struct PointRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct ScreenInfo {
  PointRect frame;
  PointRect visible_frame;  // without menu bar and dock
  double backing_scale = 1;
};

struct PointerLocation {
  double x = 0, y = 0;  // points, origin at the bottom left
};

struct PhysicalPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const PhysicalPoint&) const = default;
};

// The screens, the main one and the pointer, as the window system has them.
class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  virtual std::vector<ScreenInfo> screens() const = 0;
  virtual std::optional<ScreenInfo> main_screen() const = 0;
  virtual PointerLocation pointer() const = 0;
};

// The messages the native window takes for child windows and activation.
enum class NativeCall {
  RemoveChildWindow,   // to the main window, with the dialog
  AddChildWindowAbove, // to the main window, with the dialog
  KeepWhenClosed,      // setReleasedWhenClosed: NO
  AcceptMouseEvents,   // setIgnoresMouseEvents: NO
  MakeKeyAndOrderFront,
};

// One top-level window as the toolkit and the window system hold it.
class ToplevelWindow {
 public:
  virtual ~ToplevelWindow() = default;
  // Shown or hidden through the toolkit; failures are the toolkit's.
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_physical_size(std::int32_t width, std::int32_t height) = 0;
  virtual void set_physical_position(std::int32_t x, std::int32_t y) = 0;
  // The toolkit's own idea of position and size (physical), for when there
  // is no native window.
  virtual PhysicalRect toolkit_frame() const = 0;
  virtual double scale_factor() const = 0;
  // The native window's frame and the screen it is on; none without one.
  struct NativeFrame {
    PointRect frame;
    std::optional<ScreenInfo> screen;
  };
  virtual std::optional<NativeFrame> native_frame() const = 0;
  virtual bool has_native() const = 0;
  // A message to the native window; `other` is the dialog for the child
  // window calls. Ignored without a native window.
  virtual void native(NativeCall call, ToplevelWindow* other) = 0;
  virtual void clear_minimized() = 0;
  virtual void request_redraw() = 0;
  // Un-minimises and raises the main window (the GUI's restore step).
  virtual void restore() = 0;
};

// Half away from zero, saturating; NaN gives 0.
std::int32_t round_px(double v);
double screen_scale(const std::optional<ScreenInfo>& screen);

PhysicalRect main_window_frame(const ToplevelWindow& main);
std::optional<PhysicalPoint> clamp_to_visible_screen(const ScreenSource& screens, std::int32_t x, std::int32_t y,
                                                     std::int32_t w, std::int32_t h);
void set_window_frame(ToplevelWindow& window, const PhysicalRect& rect);

// Each returns the rectangle it gave the child.
PhysicalRect place_child_window(const ScreenSource& screens, const ToplevelWindow& main, ToplevelWindow& child,
                                double dx, double dy, double w, double h);
PhysicalRect center_window_on_main(const ScreenSource& screens, const ToplevelWindow& main, ToplevelWindow& child,
                                   double w, double h);
PhysicalRect place_window_at_pointer(const ScreenSource& screens, const ToplevelWindow& main, ToplevelWindow& child,
                                     double fallback_dx, double fallback_dy, double w, double h);

// The machine-details window for n input devices: its height, the device
// list's height, the list's visible part and whether it scrolls. Without
// the device section (stored sharing off) the window is 172 high.
struct MachineDetailsGeometry {
  double height = 172;
  double list_height = 0;
  double visible_list_height = 0;
  bool scrolls = false;
  bool operator==(const MachineDetailsGeometry&) const = default;
};
MachineDetailsGeometry machine_details_geometry(std::size_t devices, bool device_section);

}  // namespace pondrel::gui
