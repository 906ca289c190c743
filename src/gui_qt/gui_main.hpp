#pragma once
// The GUI program's entry: logging, the modes that do their work and end
// (system setup, install, uninstall of the core's agent), one GUI per user,
// a second start handed over to the running GUI, then start_gui.
//
// A caller may rely on: the guard's socket file is gone after a normal
// end; a second start writes exactly one ShowMainWindow command and ends
// with status 0.
#include <string>
#include <vector>

namespace pondrel::gui_qt {

enum class GuiMode { SystemSetup, Uninstall, Install, Gui };
GuiMode gui_mode(const std::vector<std::string>& args);

int gui_main(int argc, char** argv);

}  // namespace pondrel::gui_qt
