#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/displays.hpp"
#include "sim_cli/cli.hpp"
#include "support/sim_desk.hpp"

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

}  // namespace
}  // namespace pondrel::sim_cli
