// pondrel-sim tray: the user at the status-bar item. A click names a menu
// entry by its title as the item shows it now, or by its role (the entry's
// identifier, the same in every language); the click goes to the process
// that owns the item, through the desk.
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mac/tray/tray_roles.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/tray_desk.hpp"
#include "sim_cli/cli_verbs.hpp"

namespace pondrel::sim_cli {

// What of the seam and the desk behind it these verbs use.
using platform::sim::kTrayRecord;
using platform::sim::post_tray_click;
using platform::sim::read_desk_json;

namespace {

// The roles, one "ROLE (what a click does)" each, joined by `between`.
std::string roles_text(std::string_view between, bool with_does) {
  std::string text;
  for (const auto& entry : mac::tray::kTrayEntryRoles) {
    if (!text.empty()) text += between;
    text += entry.role;
    if (with_does) text += " (" + std::string(entry.does) + ")";
  }
  return text;
}

int tray_fail(const std::string& text) {
  std::cerr << "pondrel-sim: tray: " << text << "\n";
  return 1;
}

int post(const std::string& click) {
  if (auto done = post_tray_click(click); !done) return tray_fail(done.error().text);
  return 0;
}

}  // namespace

int cli_tray(const CliArgs& a) {
  const auto record = read_desk_json(kTrayRecord);
  if (a.size() == 2 && a[1] == "show") {
    if (!record) return tray_fail("no item in the status bar");
    std::cout << record->dump(2) << "\n";
    return 0;
  }
  if (a.size() == 3 && a[1] == "click") {
    if (!record) return tray_fail("no item in the status bar");
    const auto& menu = (*record)["menu"];
    const auto roles = record->value("menu_roles", nlohmann::json::array());
    const auto names = [&](const nlohmann::json& list, std::size_t i) {
      return i < list.size() && list[i].is_string() && list[i].get<std::string>() == a[2];
    };
    // A separator ("-", without a role) is no entry to click.
    if (!a[2].empty() && a[2] != "-") {
      for (std::size_t i = 0; i < menu.size(); ++i)
        if (names(menu, i) || names(roles, i)) return post("menu " + std::to_string(i));
    }
    return tray_fail("no menu entry titled \"" + a[2] + "\" or of that role (roles: " + roles_text(", ", false) +
                     ")");
  }
  if (a.size() == 2 && a[1] == "double-click") {
    if (!record) return tray_fail("no item in the status bar");
    if (!record->value("double_click", false)) return tray_fail("the item takes no double click");
    return post("double-click");
  }
  std::cerr << "pondrel-sim: tray show | click ROLE|TITLE | double-click (roles: " << roles_text(", ", false) << ")\n";
  return 2;
}

std::string tray_help() {
  return "tray show | click ROLE|TITLE | double-click: the user at the GUI's status-bar item; ROLE reads the same\n"
         "\t in every language: " +
         roles_text(",\n\t ", true) + "; TITLE: an entry as the menu shows it now";
}

}  // namespace pondrel::sim_cli
