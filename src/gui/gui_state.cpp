#include "gui/gui_state.hpp"

namespace pondrel::gui {

GuiState new_gui_state(config::AppConfig config, bool sharing_wanted) {
  GuiState s;
  s.config = std::move(config);
  s.sharing_enabled = sharing_wanted;
  s.requested_sharing = sharing_wanted;
  return s;
}

}  // namespace pondrel::gui
