#include "install/plist.hpp"

#include <fmt/format.h>

namespace pondrel::install {

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {
// Everything up to the program's path in ProgramArguments, which both agents
// share.
std::string agent_head(std::string_view label, std::string_view program_path) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "<key>Label</key><string>{}</string>\n"
      "<key>ProgramArguments</key>\n"
      "<array>\n"
      "<string>{}</string>\n",
      label, xml_escape(program_path));
}
}  // namespace

std::string gui_launch_agent_plist(std::string_view program_path, std::string_view stdout_path,
                                   std::string_view stderr_path) {
  return fmt::format(
      "{}"
      "<string>{}</string>\n"
      "</array>\n"
      "<key>RunAtLoad</key><true/>\n"
      "<key>StandardOutPath</key><string>{}</string>\n"
      "<key>StandardErrorPath</key><string>{}</string>\n"
      "</dict>\n"
      "</plist>\n",
      agent_head(kGuiAgentLabel, program_path), kStartMinimizedArg, xml_escape(stdout_path),
      xml_escape(stderr_path));
}

std::string core_launch_agent_plist(std::string_view program_path, std::string_view stdout_path,
                                    std::string_view stderr_path) {
  return fmt::format(
      "{}"
      "</array>\n"
      "<key>AssociatedBundleIdentifiers</key>\n"
      "<array>\n"
      "<string>com.pondrel.app</string>\n"
      "</array>\n"
      "<key>RunAtLoad</key><true/>\n"
      "<key>KeepAlive</key><true/>\n"
      "<key>StandardOutPath</key><string>{}</string>\n"
      "<key>StandardErrorPath</key><string>{}</string>\n"
      "</dict>\n"
      "</plist>\n",
      agent_head(kCoreAgentLabel, program_path), xml_escape(stdout_path), xml_escape(stderr_path));
}

}  // namespace pondrel::install
