// pondrel-sim gui: a command-line stand-in for the GUI's side of the core's
// command and status files, so a shell can attach a session, set the share,
// switch sharing, connect and place screens, and read what the core reports.
// The files are found as the core finds them: from HOME; run_cli lets these
// verbs run only while a core runs with it (core_presence.hpp), and those
// that read its status wait for the first one of a core that has just
// started.
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "common/printable.hpp"
#include "core_ipc/ipc_files.hpp"
#include "sim_cli/cli_verbs.hpp"
#include "sim_cli/core_presence.hpp"
#include "sim_cli/gui_heartbeats.hpp"
#include "sim_cli/layout_place.hpp"

namespace pondrel::sim_cli {

namespace {

using core_ipc::CoreCommand;

constexpr const char* kDefaultSession = "pondrel-sim";

int gui_usage(const std::string& text) {
  std::cerr << "pondrel-sim: gui " << text << "\n";
  return 2;
}

int gui_fail(const std::string& text) {
  std::cerr << "pondrel-sim: gui: " << text << "\n";
  return 1;
}

int send(const CoreCommand& command) {
  auto written = core_ipc::send_core_command(command);
  if (!written) return gui_fail("could not write the command: " + written.error().text);
  return 0;
}

// The password comes from a file ("-": standard input), never from the
// command line, where every user's ps would show it. One final line break
// is the file's, not the password's.
std::optional<std::string> read_password(const std::string& source, std::string& error) {
  std::string text;
  if (source == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) {
      error = "cannot read the password file " + source;
      return std::nullopt;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (text.ends_with("\r\n")) {
    text.resize(text.size() - 2);
  } else if (text.ends_with("\n")) {
    text.pop_back();
  }
  return text;
}

// gui settings --share NAME --password-file FILE|-
int gui_settings(const CliArgs& a) {
  const char* form = "settings --share NAME --password-file FILE|-";
  std::optional<std::string> share, password_file;
  for (std::size_t i = 2; i < a.size(); i += 2) {
    if (i + 1 >= a.size()) return gui_usage(form);
    if (a[i] == "--share" && !share) {
      share = a[i + 1];
    } else if (a[i] == "--password-file" && !password_file) {
      password_file = a[i + 1];
    } else {
      return gui_usage(form);
    }
  }
  if (!share || !password_file) return gui_usage(form);
  std::string error;
  auto password = read_password(*password_file, error);
  if (!password) return gui_fail(error);
  return send(core_ipc::UpdateSettings{*share, *password});
}

// gui layout place SCREEN X Y: drops one screen of the core's current
// layout at (X, Y), as a drag in the layout editor does (layout_place.hpp),
// and hands the layout back.
int gui_layout(const CliArgs& a) {
  const char* form = "layout place SCREEN X Y (SCREEN: local, a device id or a peer's HOST:PORT)";
  if (a.size() != 6 || a[2] != "place") return gui_usage(form);
  auto x = parse_number<std::int32_t>(a[4]);
  auto y = parse_number<std::int32_t>(a[5]);
  if (!x || !y) return gui_usage(std::string(form) + ": X and Y are whole numbers");
  auto status = running_core_status(system_clock(), sleeping_pause());
  if (!status) return gui_fail(status.error().text);
  auto layout = status->layout;
  if (auto placed = place_screen(layout, a[3], *x, *y, system_clock()); !placed) return gui_fail(placed.error().text);
  return send(core_ipc::ApplyLayout{std::move(layout)});
}

const char* yes_no(bool b) { return b ? "yes" : "no"; }

// One "key: value" or "screen ..." per line, for people and for grep.
int gui_status(const CliArgs& a) {
  if (a.size() != 2) return gui_usage("status");
  auto s = running_core_status(system_clock(), sleeping_pause());
  if (!s) return gui_fail(s.error().text);
  std::cout << "sharing: " << (s->sharing_enabled ? "on" : "off") << "\n";
  std::cout << "listen port: " << s->listen_port << "\n";
  std::cout << "connected peers: " << s->connected_count << "\n";
  // Device ids, labels and event lines come from peers: escaped, so what a
  // peer chose can neither steer the terminal nor add lines of its own.
  std::cout << "focus device: " << printable(s->focus_device.value_or("-")) << "\n";
  std::cout << "source device: " << printable(s->source_device.value_or("-")) << "\n";
  for (const auto& n : s->layout.screens) {
    std::cout << "screen " << screen_name(n) << " device=" << printable(n.device_id.value_or("-")) << " label=\""
              << printable(n.label) << "\" x=" << n.x << " y=" << n.y << " width=" << n.width
              << " height=" << n.height << " online=" << yes_no(n.online) << " enabled=" << yes_no(n.enabled) << "\n";
  }
  // The keyboards and mice the core knows, its own and its peers', each
  // under its machine's device id, with the shared state a user switches.
  for (const auto& m : s->machines) {
    for (const auto& d : m.devices) {
      std::cout << "input " << printable(m.device_id) << " " << printable(d.id)
                << " kind=" << (d.kind == core_ipc::InputDeviceKind::Mouse ? "mouse" : "keyboard")
                << " shared=" << yes_no(d.shared) << " name=\"" << printable(d.name) << "\"\n";
    }
  }
  for (const auto& line : s->recent_events) std::cout << "event: " << printable(line) << "\n";
  return 0;
}

}  // namespace

int cli_gui(const CliArgs& a) {
  if (a.size() < 2) return gui_usage("heartbeat|settings|sharing|connect|layout|status");
  const std::string& verb = a[1];
  if (verb == "heartbeat") {
    const bool repeat = a.size() > 2 && a.back() == "--repeat";
    const std::size_t given = a.size() - (repeat ? 1 : 0);
    if (given > 3 || (given == 3 && a[2].starts_with("--"))) return gui_usage("heartbeat [SESSION_ID] [--repeat]");
    const std::string session = given == 3 ? a[2] : kDefaultSession;
    if (repeat) return repeat_heartbeats(session, signal_pause(), [] { return why_no_core(system_clock()); });
    return send(core_ipc::GuiSessionHeartbeat{session});
  }
  if (verb == "settings") return gui_settings(a);
  if (verb == "sharing") {
    if (a.size() != 3 || (a[2] != "on" && a[2] != "off")) return gui_usage("sharing on|off");
    return send(core_ipc::SetSharing{a[2] == "on"});
  }
  if (verb == "connect") {
    if (a.size() != 3) return gui_usage("connect IP:PORT");
    auto addr = SocketAddr::parse(a[2]);
    if (!addr || addr->port == 0) return gui_usage("connect IP:PORT: not an address with a port: " + a[2]);
    return send(core_ipc::ManualConnect{*addr, std::nullopt});
  }
  if (verb == "layout") return gui_layout(a);
  if (verb == "status") return gui_status(a);
  return gui_usage("heartbeat|settings|sharing|connect|layout|status");
}

}  // namespace pondrel::sim_cli
