#include "gui_qt/gui_main.hpp"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "common/log.hpp"
#include "core_ipc/ipc_files.hpp"
#include "gui_qt/start_gui.hpp"
#include "install/core_agent.hpp"
#include "mac/single_instance/single_instance.hpp"

namespace pondrel::gui_qt {

namespace {

const log::Logger kGuiMainLog("pondrel");

bool has_any(const std::vector<std::string>& args, std::initializer_list<const char*> options) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) {
    return std::any_of(options.begin(), options.end(), [&](const char* o) { return a == o; });
  });
}

void hand_over_to_running_gui() {
  kGuiMainLog.warn("Pondrel GUI instance is already running; exiting duplicate instance.");
  if (auto sent = core_ipc::send_gui_command(core_ipc::ShowMainWindow{}); !sent) {
    kGuiMainLog.warn("Failed to ask running GUI to show its main window: {}", sent.error().text);
  }
}

}  // namespace

GuiMode gui_mode(const std::vector<std::string>& args) {
  if (has_any(args, {"--pondrel-system-setup"})) return GuiMode::SystemSetup;
  if (has_any(args, {"--pondrel-uninstall", "--pondrel-uninstall-helper"})) return GuiMode::Uninstall;
  if (has_any(args, {"--pondrel-install", "--pondrel-install-helper"})) return GuiMode::Install;
  return GuiMode::Gui;
}

int gui_main(int argc, char** argv) {
  log::init();
  const std::vector<std::string> args(argv, argv + argc);
  switch (gui_mode(args)) {
    case GuiMode::SystemSetup:
      return 0;
    case GuiMode::Uninstall:
      return install::report_install_outcome(install::uninstall_core_launch_agent());
    case GuiMode::Install:
      return install::report_install_outcome(install::install_core_launch_agent());
    case GuiMode::Gui:
      break;
  }

  auto guard = mac::single_instance::acquire_single_instance("gui");
  if (!guard) {
    hand_over_to_running_gui();
    return 0;
  }
  kGuiMainLog.info("Pondrel GUI starting...");
  if (auto ran = start_gui(argc, argv); !ran) {
    std::fprintf(stderr, "Failed to run Pondrel: %s\n", ran.error().text.c_str());
    return 1;
  }
  guard->remove_socket_file();
  return 0;
}

}  // namespace pondrel::gui_qt
