#pragma once
// An update offer inside the main window: the window's update properties
// (version, URL, notes as plain text and Markdown, required flag, panel,
// notice or embedded page, panel height), its open, dismiss and link
// actions, the embedded page and its close bridge, and the hand-over of a
// finished check. Everything runs on the UI thread; the page's callbacks
// only post to it.
//
// A caller may rely on: at most one embedded page exists, and messages and
// page loads of a page that was replaced or closed change nothing; a
// required offer has no close button and ignores the close message; only
// https addresses are ever opened or navigated to.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/gui_state.hpp"
#include "gui/main_window_view.hpp"
#include "gui/tray.hpp"
#include "gui/ui_loop.hpp"
#include "gui/update_webview.hpp"
#include "updater/update_info.hpp"
#include "updater/update_texts.hpp"

namespace pondrel::gui {

// Where the page sits, in logical pixels, and the panel's default height.
inline constexpr double kUpdateViewLeft = 352;
inline constexpr double kUpdateViewTop = 12;
inline constexpr double kUpdateViewRightMargin = 12;
inline constexpr double kUpdateViewBottomMargin = 12;
inline constexpr double kDefaultUpdatePanelHeight = 100;

struct UpdateViewBounds {
  LogicalRect logical;
  PhysicalRect physical;
};

// The panel's height fitted to the window: at least 1, and no taller than
// the window leaves below the top edge and above the bottom margin.
double fitted_panel_height(double height, const WindowMetrics& window);

// The page's rectangle for the window: panel_height high while the panel is
// open (fitted to the window), else the window's height less the margins.
UpdateViewBounds update_webview_bounds(const WindowMetrics& window, bool panel_open, double panel_height);

struct UpdateOfferDeps {
  MainWindowView* view = nullptr;
  SharedGuiState* state = nullptr;
  const TrayHandle* tray = nullptr;
  UiLoop* loop = nullptr;
  UpdateWebViewHost* webviews = nullptr;  // none: offers show as notice or panel
  std::filesystem::path state_file;       // update_state.bin
  std::function<void(const std::string&)> open_url;  // the system's opener by default
};

class UpdateOffer : public std::enable_shared_from_this<UpdateOffer> {
 public:
  // Owned by whoever owns the main window, and gone with it.
  static std::shared_ptr<UpdateOffer> create(UpdateOfferDeps deps);

  void show(const UpdateInfo& info);
  void reset();
  void dismiss();
  // Fits the page to the window; the GUI's 100 ms timer calls it.
  void resize_webview();
  // The notes into update_notes_text and release_notes.
  void set_release_notes(const std::string& text);
  // After a language change: the offer's notes for the new language.
  void reapply_notes(const UpdateInfo& info, config::UiLanguage language);
  // A finished check, on the UI thread.
  void take_outcome(const updater::UpdateCheckOutcome& outcome, bool manual);

  // The window's actions: open the offer's page, open a link of the notes.
  void open_update_page();
  void open_notes_link(const std::string& target);
  // Binds the window's update callbacks to this offer (weakly).
  void bind_callbacks(MainWindowCallbacks& callbacks);

  bool has_webview() const { return slot_.has_value(); }

 private:
  explicit UpdateOffer(UpdateOfferDeps deps);
  bool create_webview(const std::string& url, bool force);
  void page_loaded(std::uint64_t id);
  void open_checked(const std::string& url);

  struct Slot {
    std::unique_ptr<UpdateWebView> view;
    std::uint64_t id = 0;
    PhysicalRect applied;
  };

  UpdateOfferDeps deps_;
  std::optional<Slot> slot_;
};

// The GUI start's follower: resize_webview every 100 ms on the UI loop for
// as long as the offer (the main window) lives.
void follow_window_with_update_page(const std::shared_ptr<UpdateOffer>& offer, UiLoop& loop);

}  // namespace pondrel::gui
