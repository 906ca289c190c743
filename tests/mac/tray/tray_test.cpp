// The tray item as the desk records it and as a user clicks it.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "gui/tray.hpp"
#include "mac/tray/tray.hpp"
#include "platform/sim/desk.hpp"
#include "platform/sim/tray_desk.hpp"
#include "sim_cli/cli.hpp"
#include "support/sim_desk.hpp"
#include "support/wait.hpp"

namespace pondrel::mac::tray {
namespace {

using namespace std::chrono_literals;

nlohmann::json tray_record() { return platform::sim::read_desk_json(platform::sim::kTrayRecord).value_or(nullptr); }

std::vector<TrayAction> drain_until(TrayHandle& handle, std::size_t count) {
  std::vector<TrayAction> got;
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (got.size() < count && std::chrono::steady_clock::now() < end) {
    for (auto a : handle.drain()) got.push_back(a);
    std::this_thread::sleep_for(10ms);
  }
  return got;
}

TEST(TrayItem, TheDeskShowsTheItemAndItsMenuTitles) {
  testing::SimDesk desk;
  auto tray = install_tray();
  ASSERT_TRUE(tray.item->installed());
  auto record = tray_record();
  EXPECT_EQ(record["tool_tip"], "Pondrel");
  EXPECT_EQ(record["image"]["pixels"], nlohmann::json({256, 256}));
  EXPECT_EQ(record["image"]["points"], nlohmann::json({18, 18}));
  EXPECT_EQ(record["menu"], nlohmann::json({"Show Window", "-", "Quit Pondrel"}));
  EXPECT_EQ(record["menu_roles"], nlohmann::json({"show-or-minimize", "", "quit"}));
  EXPECT_TRUE(record["double_click"]);

  gui::set_tray_item_title(*tray.handle, config::UiLanguage::English, false);
  EXPECT_EQ(tray_record()["menu"], nlohmann::json({"Minimize to tray", "-", "Quit"}));
  gui::set_tray_item_title(*tray.handle, config::UiLanguage::English, true);
  EXPECT_EQ(tray_record()["menu"][0], "Show Window");
  gui::set_tray_item_title(*tray.handle, config::UiLanguage::German, true);
  EXPECT_NE(tray_record()["menu"][0], "Show Window");
  EXPECT_EQ(tray_record()["menu_roles"], nlohmann::json({"show-or-minimize", "", "quit"}));
}

// pondrel-sim tray click takes an entry's title as the item shows it now,
// or its role, which reads the same in every language.
TEST(TrayItem, PondrelSimClicksAnEntryByItsTitleOrItsRole) {
  testing::SimDesk desk;
  auto tray = install_tray();
  gui::set_tray_item_title(*tray.handle, config::UiLanguage::German, false);
  struct Case {
    const char* name;
    int status;
  };
  for (const Case c : {Case{"quit", 0}, Case{"In Tray minimieren", 0}, Case{"show-or-minimize", 0},
                       Case{"Beenden", 0}, Case{"Quit", 1}, Case{"Minimize to tray", 1}, Case{"-", 1}, Case{"", 1}}) {
    EXPECT_EQ(sim_cli::run_cli({"tray", "click", c.name}), c.status) << c.name;
  }
  EXPECT_EQ(drain_until(*tray.handle, 4),
            (std::vector{TrayAction::Quit, TrayAction::Show, TrayAction::Show, TrayAction::Quit}));
}

// Every role the item's menu has is named, with what a click on it does,
// in pondrel-sim's help of its tray verb, where a user looks for it.
TEST(TrayItem, PondrelSimHelpNamesEveryRoleOfTheMenu) {
  testing::SimDesk desk;
  auto tray = install_tray();
  std::ostringstream out;
  auto* old = std::cout.rdbuf(out.rdbuf());
  const int status = sim_cli::run_cli({"--help"});
  std::cout.rdbuf(old);
  EXPECT_EQ(status, 0);
  const std::string help = out.str();
  const auto tray_verb = help.find("  tray\t");
  ASSERT_NE(tray_verb, std::string::npos) << help;
  // The tray verb's lines: up to the next verb's.
  const std::string tray_help = help.substr(tray_verb, help.find("\n  ", tray_verb) - tray_verb);
  const auto record = tray_record();
  std::size_t roles = 0;
  for (const auto& role : record["menu_roles"]) {
    if (role == "") continue;
    ++roles;
    EXPECT_NE(tray_help.find(role.get<std::string>() + " ("), std::string::npos) << role << " in " << tray_help;
  }
  EXPECT_EQ(roles, 2u);
}

TEST(TrayItem, ClicksQueueTheirActionsInOrder) {
  testing::SimDesk desk;
  auto tray = install_tray();
  ASSERT_TRUE(platform::sim::post_tray_click("menu 2"));
  ASSERT_TRUE(platform::sim::post_tray_click("double-click"));
  ASSERT_TRUE(platform::sim::post_tray_click("menu 0"));
  // A separator and an entry that isn't there do nothing.
  ASSERT_TRUE(platform::sim::post_tray_click("menu 1"));
  ASSERT_TRUE(platform::sim::post_tray_click("menu 9"));
  EXPECT_EQ(drain_until(*tray.handle, 3), (std::vector{TrayAction::Quit, TrayAction::DoubleClick, TrayAction::Show}));
}

TEST(TrayItem, ARemovedItemTakesNoClicksAndRemovesTwiceHarmlessly) {
  testing::SimDesk desk;
  auto tray = install_tray();
  tray.item->remove();
  EXPECT_FALSE(tray.item->installed());
  EXPECT_TRUE(tray_record().is_null());
  ASSERT_TRUE(platform::sim::post_tray_click("menu 0"));
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(tray.handle->drain().empty());
  tray.item->remove();
  // A retitle after removal neither fails nor brings the item back.
  gui::set_tray_item_title(*tray.handle, config::UiLanguage::English, false);
  EXPECT_TRUE(tray_record().is_null());
}

}  // namespace
}  // namespace pondrel::mac::tray
