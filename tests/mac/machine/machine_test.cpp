#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>

#include "mac/machine/machine.hpp"
#include "platform/sim/desk.hpp"
#include "support/sim_desk.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::mac::machine {
namespace {

namespace fs = std::filesystem;
using platform::DisplayInfo;

// A simulated machine in-process: its desk (which the stand-in scutil
// answers from), the stand-in tools, and a `hostname` of our own first on
// PATH. Every variable it touches is put back afterwards.
class MachineNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "bin");
    fs::create_directories(desk_ / "scutil");
    for (const char* v : {"PATH", "COMPUTERNAME", "HOSTNAME"})
      if (const char* old = std::getenv(v)) saved_[v] = old;
    ::setenv("PATH", ((root_ / "bin").string() + ":" + saved_["PATH"]).c_str(), 1);
    ::unsetenv("COMPUTERNAME");
    ::unsetenv("HOSTNAME");
    fs::path tool = root_ / "bin" / "hostname";
    std::ofstream(tool) << "#!/bin/sh\n"
                           "echo asked >> '" << (root_ / "hostname.calls").string() << "'\n"
                           "answer='" << (root_ / "hostname.answer").string() << "'\n"
                           "[ -f \"$answer\" ] || exit 1\n"
                           "cat \"$answer\"\n";
    ::chmod(tool.c_str(), 0700);
  }
  void TearDown() override {
    for (const char* v : {"PATH", "COMPUTERNAME", "HOSTNAME"}) {
      auto it = saved_.find(v);
      if (it != saved_.end()) ::setenv(v, it->second.c_str(), 1);
      else ::unsetenv(v);
    }
  }
  void scutil_answers(const std::string& key, const std::string& text) { desk_.write(fs::path("scutil") / key, text); }
  void hostname_answers(const std::string& text) { std::ofstream(root_ / "hostname.answer") << text; }
  bool hostname_asked() const { return fs::exists(root_ / "hostname.calls"); }

  testing::SimDesk desk_;
  testing::TempDir root_{"pdl-name"};
  std::map<std::string, std::string> saved_;
};

TEST_F(MachineNameTest, FirstAnswerWinsAfterCleaning) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> scutil;
    std::optional<std::string> hostname;
    std::map<std::string, std::string> env;
    std::string expected;
    bool hostname_asked;
  };
  const Case cases[] = {
      {"ComputerName first", {{"ComputerName", "Studio\n"}, {"LocalHostName", "other"}}, "host", {}, "Studio", false},
      {"blank ComputerName falls through", {{"ComputerName", "  \n"}, {"LocalHostName", "studio-mac\n"}},
       std::nullopt, {}, "studio-mac", false},
      {"every .local suffix goes", {{"HostName", " lab.local.local \n"}}, std::nullopt, {}, "lab", false},
      {"a bare .local is blank", {{"ComputerName", ".local\n"}}, "build-host.local\n", {}, "build-host", true},
      {"environment, trimmed, suffix kept", {}, std::nullopt,
       {{"COMPUTERNAME", "   "}, {"HOSTNAME", "  lab7.local  "}}, "lab7.local", true},
      {"COMPUTERNAME before HOSTNAME", {}, "\n", {{"COMPUTERNAME", "desk-pc"}, {"HOSTNAME", "other"}}, "desk-pc",
       true},
      {"nothing answers", {}, std::nullopt, {}, "Pondrel Device", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(desk_ / "scutil");
    fs::create_directories(desk_ / "scutil");
    fs::remove(root_ / "hostname.answer");
    fs::remove(root_ / "hostname.calls");
    ::unsetenv("COMPUTERNAME");
    ::unsetenv("HOSTNAME");
    for (const auto& [k, v] : c.scutil) scutil_answers(k, v);
    if (c.hostname) hostname_answers(*c.hostname);
    for (const auto& [k, v] : c.env) ::setenv(k.c_str(), v.c_str(), 1);
    EXPECT_EQ(local_machine_name(), c.expected);
    EXPECT_EQ(hostname_asked(), c.hostname_asked);
  }
}

TEST(CleanCommandOutput, TrimsSuffixesAndRefusesBlankOrBrokenText) {
  EXPECT_EQ(clean_command_output("  mac.local \n"), "mac");
  // Suffixes go only while they are at the very end; the blank between stops it.
  EXPECT_EQ(clean_command_output("mac.local .local"), "mac.local");
  EXPECT_EQ(clean_command_output("my.localhost"), "my.localhost");
  EXPECT_EQ(clean_command_output(" \t\n"), std::nullopt);
  EXPECT_EQ(clean_command_output("mac\xff"), std::nullopt);
}

DisplayInfo display(double x, double y, double w, double h) {
  DisplayInfo d;
  d.x = x;
  d.y = y;
  d.width = w;
  d.height = h;
  return d;
}

TEST(ScreenSize, UnionOfDisplayBoundsWithFallback) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<DisplayInfo> seventeen(16, display(0, 0, 100, 100));
  seventeen.push_back(display(0, 0, 5000, 5000));  // past the 16 the system lists
  struct Case {
    const char* name;
    std::vector<DisplayInfo> displays;
    ScreenSize expected;
  };
  const Case cases[] = {
      {"two displays", {display(0, 0, 1440, 900), display(1440, -200, 1920, 1080)}, {3360, 1100}},
      {"none", {}, {1920, 1080}},
      {"halves round away from zero", {display(0, 0, 1440.5, 899.4)}, {1441, 899}},
      {"tiny raised to one", {display(10, 10, 0.2, 0)}, {1, 1}},
      {"not finite", {display(0, 0, kInf, 900)}, {1920, 1080}},
      {"huge capped", {display(-1e12, 0, 2e12, 10)}, {std::numeric_limits<std::uint32_t>::max(), 10}},
      {"at most sixteen", seventeen, {100, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(screen_size_of(c.displays), c.expected) << c.name;
}

TEST(ScreenSize, ReadFromTheDesk) {
  testing::SimDesk desk;
  ASSERT_TRUE(platform::sim::write_desk_json(
      "displays.json", {{"displays", {{{"x", 0}, {"y", 0}, {"width", 1440}, {"height", 900}},
                                      {{"x", -1280}, {"y", 0}, {"width", 1280}, {"height", 1024}}}}}));
  EXPECT_EQ(local_screen_size(), (ScreenSize{2720, 1024}));
  ASSERT_TRUE(platform::sim::write_desk_json("displays.json", {{"displays", nlohmann::json::array()}}));
  EXPECT_EQ(local_screen_size(), (ScreenSize{1920, 1080}));
}

}  // namespace
}  // namespace pondrel::mac::machine
