#include "sim_cli/cli.hpp"

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "common/atomic_file.hpp"
#include "common/clock.hpp"
#include "platform/displays.hpp"
#include "platform/sim/desk.hpp"
#include "sim_cli/cli_verbs.hpp"
#include "sim_cli/core_presence.hpp"
#include "sim_cli/osascript.hpp"
#include "sim_cli/pasteboard_cli.hpp"
#include "sim_cli/volume_cli.hpp"

namespace pondrel::sim_cli {

// What of the seam and the desk behind it these verbs use.
using platform::active_displays;
using platform::sim::desk_dir;
using platform::sim::desk_dir_named;
using platform::sim::write_desk_json;

namespace {

using Args = std::vector<std::string>;

nlohmann::json displays_json() {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& d : active_displays()) {
    list.push_back({{"id", d.id}, {"x", d.x}, {"y", d.y}, {"width", d.width}, {"height", d.height},
                    {"pixel_width", d.pixel_width}, {"pixel_height", d.pixel_height},
                    {"asleep", d.asleep}});
  }
  return list;
}

bool is_name_key(const std::string& key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// The machine's names as the stand-in scutil answers them: one file per key.
nlohmann::json names_json() {
  nlohmann::json names = nlohmann::json::object();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(desk_dir() / "scutil", ec)) {
    auto key = entry.path().filename().string();
    if (!is_name_key(key)) continue;
    if (auto bytes = read_file(entry.path())) names[key] = std::string(bytes->begin(), bytes->end());
  }
  return names;
}

int cmd_show(const Args&) {
  nlohmann::json desk = {{"dir", desk_dir().string()}, {"displays", displays_json()}, {"names", names_json()}};
  std::cout << desk.dump(2) << "\n";
  return 0;
}

// display add X Y W H [PIXEL_W PIXEL_H] | display clear | display sleep INDEX on|off
int cmd_display(const Args& a) {
  if (a.size() < 2) return usage_error("display: add, clear or sleep");
  auto list = displays_json();
  if (a[1] == "clear") {
    list = nlohmann::json::array();
  } else if (a[1] == "add") {
    if (a.size() != 6 && a.size() != 8) return usage_error("display add X Y W H [PIXEL_W PIXEL_H]");
    std::vector<double> v;
    for (std::size_t i = 2; i < a.size(); ++i) {
      auto n = parse_number<double>(a[i]);
      if (!n) return usage_error("not a number: " + a[i]);
      v.push_back(*n);
    }
    if (v[2] <= 0 || v[3] <= 0) return usage_error("display size must be positive");
    std::uint32_t id = 1;
    for (const auto& d : list) id = std::max(id, d.value("id", 0u) + 1);
    list.push_back({{"id", id}, {"x", v[0]}, {"y", v[1]}, {"width", v[2]}, {"height", v[3]},
                    {"pixel_width", static_cast<std::uint32_t>(v.size() == 6 ? v[4] : v[2])},
                    {"pixel_height", static_cast<std::uint32_t>(v.size() == 6 ? v[5] : v[3])},
                    {"asleep", false}});
  } else if (a[1] == "sleep") {
    if (a.size() != 4 || (a[3] != "on" && a[3] != "off")) return usage_error("display sleep INDEX on|off");
    auto idx = parse_number<double>(a[2]);
    if (!idx || *idx < 0 || *idx >= static_cast<double>(list.size())) return usage_error("no such display");
    list[static_cast<std::size_t>(*idx)]["asleep"] = a[3] == "on";
  } else {
    return usage_error("display: add, clear or sleep");
  }
  if (auto r = write_desk_json("displays.json", {{"displays", list}}); !r) {
    std::cerr << "pondrel-sim: " << r.error().text << "\n";
    return 1;
  }
  return 0;
}

// name KEY VALUE | name KEY (unset)
int cmd_name(const Args& a) {
  if (a.size() != 2 && a.size() != 3) return usage_error("name KEY [VALUE]");
  if (!is_name_key(a[1])) return usage_error("name: KEY is letters only, e.g. ComputerName");
  auto file = desk_dir() / "scutil" / a[1];
  if (a.size() == 2) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) {
      std::cerr << "pondrel-sim: " << ec.message() << "\n";
      return 1;
    }
    return 0;
  }
  std::string text = a[2] + "\n";
  if (auto r = write_file_atomic(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      !r) {
    std::cerr << "pondrel-sim: " << r.error().text << "\n";
    return 1;
  }
  return 0;
}

// What a verb works on, which must be there before it runs. Run without it,
// a verb would make the folder anew or read it as empty, so a shell left
// with the environment of a run that has ended would seem to drive a desk
// that no core looks at, or leave command files (the share password among
// them) in a home that no core reads.
enum class Needs {
  Desk,  // the desk's folder
  Core,  // a core running with HOME, where its command and status files are
};

int no_desk() {
  if (desk_dir_named())
    return report("no desk at " + desk_dir().string() +
                      " (PONDREL_SIM_DIR): its run has ended, or make the folder first to set up a new desk",
                  1);
  return report("no desk: PONDREL_SIM_DIR is not set, and there is no default desk at " + desk_dir().string() +
                    ". Load the environment of a desk (scripts/run.sh --keep and --gui print it), or make the "
                    "folder first to set up a new desk",
                1);
}

// Zero when what the verb needs is there, else the status of the report.
int missing(Needs needs) {
  std::error_code ec;
  if (needs == Needs::Desk) return std::filesystem::is_directory(desk_dir(), ec) ? 0 : no_desk();
  if (auto why = why_no_core(system_clock())) return report(*why, 1);
  return 0;
}

struct Verb {
  std::string_view name;
  std::string help;
  std::function<int(const Args&)> run;
  Needs needs = Needs::Desk;
};

const std::vector<Verb>& verbs() {
  static const std::vector<Verb> table = {
      {"show", "show the desk", cmd_show},
      {"display", "display add X Y W H [PIXEL_W PIXEL_H] | clear | sleep INDEX on|off", cmd_display},
      {"move", "move X Y: the pointer to a global position (kept on the displays)", cli_move},
      {"move-by", "move-by DX DY: a device motion", cli_move_by},
      {"button", "button down|up left|right|middle|NUMBER", cli_button},
      {"click", "click left|right|middle|NUMBER [COUNT]: COUNT presses and releases at once (2: a double click)",
       cli_click},
      {"key", "key down|up CODE: a macOS key code (modifiers arrive as flag changes)", cli_key},
      {"scroll", "scroll LINES_Y LINES_X [POINTS_Y POINTS_X]", cli_scroll},
      {"tap", "tap off|timeout|user-input: the system disables the event tap", cli_tap},
      {"cursor", "cursor: position, hidden per display, held modifiers", cli_cursor},
      {"permission", "permission accessibility|input-monitoring on|off", cli_permission},
      {"posted", "posted: what the core posted, warped, hid and showed", cli_posted},
      {"copy-text", "copy-text TEXT | - (from standard input): put a text on the pasteboard", cmd_copy_text},
      {"copy-image", "copy-image FILE: an image (PNG, JPEG, TIFF, GIF, BMP) under its own type and public.tiff",
       cmd_copy_image},
      {"copy-files", "copy-files PATH...: file URLs of files and folders, as the Finder copies them", cmd_copy_files},
      {"cut-files", "cut-files PATH...: as copy-files (the pasteboard does not mark a cut)", cmd_cut_files},
      {"paste", "paste [--type TYPE [--out FILE]]: print the text, or read one type as an application does", cmd_paste},
      {"pasteboard", "show the pasteboard's change count, items and types", cmd_pasteboard},
      {"paste-files", "paste-files DEST: press Command+V, then copy the pasted files into DEST (through WebDAV "
                      "volumes the desk has mounted and File Provider folders) or have their promises kept there",
       cmd_paste_files},
      {"volume", "volume ls|cat PATH: a folder's items or a file's bytes on a mounted WebDAV volume", cmd_volume},
      {"name", "name KEY [VALUE]: set (or unset) what scutil --get KEY answers", cmd_name},
      {"gui",
       "gui heartbeat [SESSION_ID] [--repeat] | settings --share NAME --password-file FILE|- | sharing on|off |\n"
       "\t connect IP:PORT | layout place SCREEN X Y | status: act as the GUI towards the core running with this HOME\n"
       "\t (with none running: status 1, and nothing is written)",
       cli_gui, Needs::Core},
      {"fp",
       "fp ls | fp read PATH [--out FILE] | fp domains | fp url-delay MS: the File Provider folders, as the system "
       "shows them",
       cli_fp},
      {"tray", tray_help(), cli_tray},
      {"osascript",
       "osascript -e LINE ...: what the stand-in /usr/bin/osascript runs: the Finder's copied items, or a file "
       "list put on the pasteboard",
       cmd_osascript},
  };
  return table;
}

bool asks_help(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// The usage of every verb, or of one.
void print_usage(const Verb* only) {
  std::cout << "usage: pondrel-sim VERB ...   (desk: PONDREL_SIM_DIR; gui: the core running with HOME)\n";
  for (const auto& v : verbs())
    if (only == nullptr || only == &v) std::cout << "  " << v.name << "\t" << v.help << "\n";
}

}  // namespace

int run_cli(const Args& args) {
  if (args.empty() || args[0] == "help" || asks_help(args[0])) {
    print_usage(nullptr);
    return args.empty() ? 2 : 0;
  }
  for (const auto& v : verbs()) {
    if (v.name != args[0]) continue;
    // Help is asked of a verb before anything it needs: it needs none.
    if (args.size() == 2 && asks_help(args[1])) {
      print_usage(&v);
      return 0;
    }
    if (int status = missing(v.needs); status != 0) return status;
    return v.run(args);
  }
  return usage_error("unknown verb " + args[0]);
}

}  // namespace pondrel::sim_cli
