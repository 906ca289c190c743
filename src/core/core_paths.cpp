#include "common/paths.hpp"
#include "core/core_state.hpp"
#include "core_ipc/ipc_files.hpp"

namespace pondrel::core {

CorePaths CorePaths::from_home() {
  CorePaths p;
  p.app_config = paths::config_file_path("app_config.bin");
  p.peer_credentials = paths::config_file_path("peer_credentials.bin");
  p.screen_layout = paths::screen_layout_path();
  p.input_devices = paths::input_devices_path();
  p.commands_dir = core_ipc::core_commands_dir();
  p.gui_commands_dir = core_ipc::gui_commands_dir();
  p.status_file = core_ipc::core_status_path();
  p.clipboard_cache = paths::config_file_path("clipboard-cache");
  return p;
}

std::vector<fs::path> CorePaths::temp_file_folders() const {
  std::vector<fs::path> folders = {app_config.parent_path(), peer_credentials.parent_path(),
                                   status_file.parent_path(), commands_dir, gui_commands_dir};
  for (const auto& file : {screen_layout, input_devices})
    if (file) folders.push_back(file->parent_path());
  return folders;
}

}  // namespace pondrel::core
