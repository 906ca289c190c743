#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/displays.hpp"
#include "sim_cli/cli.hpp"
#include "support/scoped_env.hpp"
#include "support/sim_desk.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::sim_cli {
namespace {

namespace fs = std::filesystem;

TEST(SimDesk, DisplayVerbsShapeTheActiveDisplayList) {
  testing::SimDesk desk;
  // A desk never set up has one display.
  ASSERT_EQ(platform::active_displays().size(), 1u);
  EXPECT_EQ(run_cli({"display", "clear"}), 0);
  EXPECT_TRUE(platform::active_displays().empty());
  EXPECT_EQ(run_cli({"display", "add", "0", "0", "1440", "900", "2880", "1800"}), 0);
  EXPECT_EQ(run_cli({"display", "add", "1440", "-100", "1920", "1080"}), 0);
  EXPECT_EQ(run_cli({"display", "sleep", "1", "on"}), 0);
  auto d = platform::active_displays();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_TRUE(d[0].main);
  EXPECT_EQ(d[0].pixel_width, 2880u);
  EXPECT_EQ(d[1].x, 1440);
  EXPECT_EQ(d[1].y, -100);
  EXPECT_TRUE(d[1].asleep);
  EXPECT_FALSE(d[1].main);
  // Bad input is refused and changes nothing.
  EXPECT_EQ(run_cli({"display", "add", "0", "0", "x", "1"}), 2);
  EXPECT_EQ(run_cli({"display", "add", "0", "0", "0", "1"}), 2);
  EXPECT_EQ(run_cli({"frobnicate"}), 2);
  EXPECT_EQ(platform::active_displays().size(), 2u);
}

TEST(SimDesk, NameVerbSetsWhatTheStandInScutilAnswers) {
  testing::SimDesk desk;
  EXPECT_EQ(run_cli({"name", "ComputerName", "Studio"}), 0);
  EXPECT_EQ(desk.read("scutil/ComputerName"), "Studio\n");
  // Keys become file names, so only plain words pass.
  EXPECT_EQ(run_cli({"name", "../x", "y"}), 2);
  EXPECT_EQ(run_cli({"name"}), 2);
  EXPECT_EQ(run_cli({"name", "ComputerName"}), 0);
  EXPECT_FALSE(fs::exists(desk / "scutil" / "ComputerName"));
}

using Env = ::pondrel::testing::ScopedEnv;

int run_with_output(const std::vector<std::string>& args, std::string& output, std::string& errors) {
  std::ostringstream err, out;
  auto* old_err = std::cerr.rdbuf(err.rdbuf());
  auto* old_out = std::cout.rdbuf(out.rdbuf());
  const int status = run_cli(args);
  std::cerr.rdbuf(old_err);
  std::cout.rdbuf(old_out);
  errors = err.str();
  output = out.str();
  return status;
}

int run_with_errors(const std::vector<std::string>& args, std::string& errors) {
  std::string output;
  return run_with_output(args, output, errors);
}

// A shell left with the environment of a run that has ended, or one that
// never named a desk: every verb that reads or drives the desk says there
// is none and fails, and makes no folder. (Made anew, or read as empty, the
// desk would let each later command seem to work while no core looks.)
TEST(SimDesk, AVerbWithoutItsDeskOrHomeSaysSoAndMakesNothing) {
  testing::TempDir root;
  const fs::path ended = root / "ended-run";
  Env tmpdir("TMPDIR", root.string()), home("HOME", (ended / "home").string());
  // What reads the desk, then what drives it.
  const std::vector<std::vector<std::string>> desk_verbs = {
      {"show"},
      {"cursor"},
      {"posted"},
      {"pasteboard"},
      {"paste"},
      {"tray", "show"},
      {"fp", "domains"},
      {"volume", "ls", "/"},
      {"move", "1", "1"},
      {"key", "down", "0"},
      {"copy-text", "hi"},
      {"display", "add", "0", "0", "10", "10"},
      {"name", "ComputerName", "X"},
      {"permission", "accessibility", "on"},
      {"tray", "click", "quit"},
      {"paste-files", (root / "pasted").string()},
  };
  const std::vector<std::vector<std::string>> home_verbs = {
      {"gui", "status"},
      {"gui", "heartbeat"},
      {"gui", "sharing", "on"},
      {"gui", "connect", "127.0.0.1:9"},
      {"gui", "layout", "place", "local", "0", "0"},
  };
  const auto default_desk = root / ("pondrel-sim-" + std::to_string(::getuid()));
  struct Place {
    const char* what;
    std::optional<std::string> sim_dir;
    fs::path desk;
  };
  for (const Place& place : {Place{"the named desk of an ended run", (ended / "desk").string(), ended / "desk"},
                             Place{"no desk named, no default desk", std::nullopt, default_desk}}) {
    Env named("PONDREL_SIM_DIR", place.sim_dir);
    for (const auto& args : desk_verbs) {
      std::string errors;
      EXPECT_EQ(run_with_errors(args, errors), 1) << place.what << ": " << args[0];
      EXPECT_NE(errors.find("no desk"), std::string::npos) << place.what << ": " << args[0] << ": " << errors;
      EXPECT_NE(errors.find(place.desk.string()), std::string::npos) << place.what << ": " << args[0] << ": " << errors;
      EXPECT_TRUE(fs::is_empty(root)) << place.what << ": " << args[0] << " made " << fs::directory_iterator(root)->path();
    }
  }
  for (const auto& args : home_verbs) {
    std::string errors;
    EXPECT_EQ(run_with_errors(args, errors), 1) << args[1];
    EXPECT_NE(errors.find((ended / "home").string()), std::string::npos) << args[1] << ": " << errors;
    EXPECT_TRUE(fs::is_empty(root)) << args[1] << " made " << fs::directory_iterator(root)->path();
  }
  // The default desk, once a core has made it, is driven as ever.
  fs::create_directory(default_desk);
  std::string errors;
  EXPECT_EQ(run_with_errors({"move", "5", "5"}, errors), 0) << errors;
  EXPECT_TRUE(fs::exists(default_desk / "cursor.json"));
}

// Help is what a newcomer asks for first, before any desk or core is
// there: a verb's help prints its usage and succeeds, and makes nothing.
TEST(SimDesk, AVerbsHelpNeedsNeitherDeskNorCore) {
  testing::TempDir root;
  Env tmpdir("TMPDIR", root.string()), home("HOME", (root / "no-home").string());
  Env no_desk("PONDREL_SIM_DIR", std::nullopt);
  for (const std::string verb : {"tray", "gui", "move", "show", "paste-files"}) {
    for (const std::string ask : {"--help", "-h"}) {
      std::string out, errors;
      EXPECT_EQ(run_with_output({verb, ask}, out, errors), 0) << verb << " " << ask << ": " << errors;
      EXPECT_TRUE(out.starts_with("usage: pondrel-sim VERB ...")) << verb << " " << ask << ": " << out;
      // That verb's usage, and no other's.
      EXPECT_NE(out.find("\n  " + verb + "\t"), std::string::npos) << out;
      EXPECT_EQ(out.find("\n  "), out.rfind("\n  ")) << out;
      EXPECT_EQ(errors, "") << verb << " " << ask;
      EXPECT_TRUE(fs::is_empty(root)) << verb << " " << ask;
    }
  }
}

}  // namespace
}  // namespace pondrel::sim_cli
