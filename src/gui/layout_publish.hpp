#pragma once
// What every layout edit of the GUI shares: the handles it works with, how
// an edited layout reaches the core (screen_layout.bin first, then the
// ApplyLayout command) and how the preview is drawn again from a layout.
// All of it runs on the UI thread.
#include <functional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "common/error.hpp"
#include "core_ipc/core_command.hpp"
#include "gui/core_line.hpp"
#include "gui/gui_state.hpp"
#include "gui/main_window_view.hpp"
#include "gui/preview.hpp"
#include "screen_layout/model.hpp"

namespace pondrel::gui {

struct LayoutEditorDeps {
  MainWindowView* view = nullptr;  // null once the window is gone
  SharedGuiState* state = nullptr;
  const Clock* clock = nullptr;    // the system clock when null
  // Writes screen_layout.bin; the core's own (atomic) writer when empty.
  std::function<Result<void>(const screen_layout::ScreenLayout&)> save;
  // Where the edited layout goes to the core; nothing is sent without it.
  CoreLine* core = nullptr;
  // This machine's address for the tiles; cached_local_ip when empty.
  std::function<std::string()> local_ip;
  // The sharing switch's own handler, for the local screen's switch.
  std::function<void(bool)> apply_sharing_state;

  const Clock& now_clock() const { return clock != nullptr ? *clock : system_clock(); }
};

// Sends one command over deps.core.
Result<void> send_to_core(const LayoutEditorDeps& deps, const core_ipc::CoreCommand& command);

// Saves the layout (a failure is ignored: the command still carries it),
// runs after_save, then sends ApplyLayout; a failed send is logged as
// "[gui:app] failed to <what>: <error>".
void publish_layout(const LayoutEditorDeps& deps, const screen_layout::ScreenLayout& layout, std::string_view what,
                    const std::function<void()>& after_save = {});

// The preview fitted afresh to the layout, with the recent-connections list
// and its flag.
void refresh_layout_preview(const LayoutEditorDeps& deps, const screen_layout::ScreenLayout& layout);
// The same drawn with a given transform, so the preview does not rescale
// under the pointer while a drag runs.
void refresh_layout_preview_fixed(const LayoutEditorDeps& deps, const screen_layout::ScreenLayout& layout,
                                  const PreviewTransform& transform);

// The transform the preview takes for these screens in the window's language.
PreviewTransform fitted_preview(const MainWindowView& view, const std::vector<screen_layout::ScreenNode>& screens);

}  // namespace pondrel::gui
