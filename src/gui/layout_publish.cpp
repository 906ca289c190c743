#include "gui/layout_publish.hpp"

#include "common/log.hpp"
#include "common/paths.hpp"
#include "config/layout_file.hpp"
#include "gui/display.hpp"
#include "gui/language.hpp"
#include "gui/ui_texts.hpp"

namespace pondrel::gui {

namespace {

const log::Logger kLayoutPublishLog("pondrel::gui_app");

}  // namespace

Result<void> send_to_core(const LayoutEditorDeps& deps, const core_ipc::CoreCommand& command) {
  return send_over(deps.core, command);
}

void publish_layout(const LayoutEditorDeps& deps, const screen_layout::ScreenLayout& layout, std::string_view what,
                    const std::function<void()>& after_save) {
  if (deps.save) (void)deps.save(layout);
  else (void)config::save_screen_layout(paths::screen_layout_path(), layout);
  if (after_save) after_save();
  const Result<void> sent = send_to_core(deps, core_ipc::ApplyLayout{layout});
  if (!sent) kLayoutPublishLog.warn("[gui:app] failed to {}: {}", what, sent.error().text);
}

PreviewTransform fitted_preview(const MainWindowView& view, const std::vector<screen_layout::ScreenNode>& screens) {
  return layout_preview_geometry(screens, localized_texts(selected_language(view)));
}

void refresh_layout_preview_fixed(const LayoutEditorDeps& deps, const screen_layout::ScreenLayout& layout,
                                  const PreviewTransform& transform) {
  if (deps.view == nullptr) return;
  std::vector<core_ipc::CoreInputMachine> machines;
  std::optional<std::string> focus, source;
  {
    auto s = deps.state->lock();
    if (s->status) {
      machines = s->status->machines;
      focus = s->status->focus_device;
      source = s->status->source_device;
    }
  }
  const std::string local_ip = deps.local_ip ? deps.local_ip() : cached_local_ip();
  deps.view->set_machines(screen_tile_rows(layout.screens, transform, machines, focus, source, local_ip));
  auto recent = recent_connection_rows(layout, localized_texts(selected_language(*deps.view)));
  const bool any = !recent.empty();
  deps.view->set_recent_connections(std::move(recent));
  deps.view->set_flag(MainFlag::has_recent_connections, any);
}

void refresh_layout_preview(const LayoutEditorDeps& deps, const screen_layout::ScreenLayout& layout) {
  if (deps.view == nullptr) return;
  refresh_layout_preview_fixed(deps, layout, fitted_preview(*deps.view, layout.screens));
}

}  // namespace pondrel::gui
