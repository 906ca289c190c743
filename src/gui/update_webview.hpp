#pragma once
// The embedded update page as the GUI's logic reaches it: a web view laid
// over the right-hand part of the main window, made by a host that knows
// the native window. The toolkit bridge implements the host; tests record.
//
// A caller may rely on: the host calls a web view's callbacks on threads of
// its own, possibly after the view is gone (they must only post to the UI
// thread); destroying the UpdateWebView closes the page.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace pondrel::gui {

// The main window's size in physical pixels, and its scale factor.
struct WindowMetrics {
  double width_px = 1;
  double height_px = 1;
  double scale = 1;
};

struct LogicalRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const LogicalRect&) const = default;
};

struct PhysicalRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PhysicalRect&) const = default;
};

class UpdateWebView {
 public:
  virtual ~UpdateWebView() = default;
  virtual Result<void> set_bounds(const PhysicalRect& rect) = 0;
  virtual void set_visible(bool visible) = 0;
};

struct UpdateWebViewRequest {
  std::string url;
  PhysicalRect bounds;
  // Runs in the main frame at the start of every document.
  std::string document_start_script;
  // A body posted by the page through window.ipc.postMessage.
  std::function<void(const std::string& body)> on_script_message;
  // A page finished loading (starts are not reported).
  std::function<void()> on_page_loaded;
  // Asked before the page goes anywhere (links, redirects, scripts, new
  // windows); false keeps it where it is.
  std::function<bool(const std::string& url)> allow_navigation;
};

class UpdateWebViewHost {
 public:
  virtual ~UpdateWebViewHost() = default;
  virtual WindowMetrics window_metrics() const = 0;
  // Fails when the main window has no native view to hold a web view.
  virtual Result<std::unique_ptr<UpdateWebView>> create(UpdateWebViewRequest request) = 0;
};

// The script message that asks to close the page.
inline constexpr std::string_view kCloseUpdateMessage = "pondrel-close-update";
// The id of the close button put into every page of a dismissible offer.
inline constexpr std::string_view kCloseButtonId = "pondrel-update-close";

// Adds the close button once the document has content, and again whenever
// the page takes it away or buries it; a click posts kCloseUpdateMessage.
std::string close_button_script();
// Takes a close button away (a required offer's page).
std::string close_button_removal_script();

}  // namespace pondrel::gui
