#pragma once
// The property list of the core's LaunchAgent, byte for byte as launchd and
// the GUI's comparison of ProgramArguments expect it.
#include <string>
#include <string_view>

namespace pondrel::install {

inline constexpr std::string_view kCoreAgentLabel = "com.pondrel.core";

// Ampersand first, so the entities the later steps add are not escaped twice.
// Its own and not WebDAV's: a property list escapes the apostrophe too.
std::string xml_escape(std::string_view text);

inline constexpr std::string_view kGuiAgentLabel = "com.pondrel.gui";
inline constexpr std::string_view kStartMinimizedArg = "--pondrel-start-minimized";

// The GUI's agent: started once at login, minimised, never kept alive.
std::string gui_launch_agent_plist(std::string_view program_path, std::string_view stdout_path,
                                   std::string_view stderr_path);

std::string core_launch_agent_plist(std::string_view program_path, std::string_view stdout_path,
                                    std::string_view stderr_path);

}  // namespace pondrel::install
