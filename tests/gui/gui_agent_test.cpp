#include <gtest/gtest.h>

#include "gui/gui_agent.hpp"
#include "gui/home_fixture.hpp"
#include "install/plist.hpp"

namespace pondrel::gui {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

class GuiAgent : public testing::HomeTest {
 protected:
  fs::path plist() const { return home_ / "Library/LaunchAgents/com.pondrel.gui.plist"; }
  std::string launchctl_log() const { return desk_.read("launchctl.log"); }
  std::string uid() const { return std::to_string(::getuid()); }
};

TEST_F(GuiAgent, EnablingWritesThePlistByteForByteAndLoadsIt) {
  const fs::path program = "/Applications/R&D <\"new\"> 'copy'/Pondrel.app/Contents/MacOS/Pondrel";
  ASSERT_TRUE(sync_gui_launch_agent(true, program));
  const std::string logs = (home_ / "Library/Logs/Pondrel").string();
  EXPECT_EQ(read_text(plist()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "<key>Label</key><string>com.pondrel.gui</string>\n"
            "<key>ProgramArguments</key>\n"
            "<array>\n"
            "<string>/Applications/R&amp;D &lt;&quot;new&quot;&gt; &apos;copy&apos;/Pondrel.app/Contents/MacOS/Pondrel</string>\n"
            "<string>--pondrel-start-minimized</string>\n"
            "</array>\n"
            "<key>RunAtLoad</key><true/>\n"
            "<key>StandardOutPath</key><string>" + logs + "/gui.out.log</string>\n"
            "<key>StandardErrorPath</key><string>" + logs + "/gui.err.log</string>\n"
            "</dict>\n"
            "</plist>\n");
  EXPECT_EQ(launchctl_log(), "bootout\tgui/" + uid() + "\t" + plist().string() + "\n" +
                                 "bootstrap\tgui/" + uid() + "\t" + plist().string() + "\n" +
                                 "enable\tgui/" + uid() + "/com.pondrel.gui\n");
  EXPECT_TRUE(gui_autostart_enabled(program));
}

TEST_F(GuiAgent, AnAgentOfAnotherCopyOrAnOlderVersionReadsAsNotInstalled) {
  const fs::path program = "/Applications/Pondrel.app/Contents/MacOS/Pondrel";
  EXPECT_FALSE(gui_autostart_enabled(program));
  ASSERT_TRUE(sync_gui_launch_agent(true, "/Volumes/Old/Pondrel.app/Contents/MacOS/Pondrel"));
  EXPECT_FALSE(gui_autostart_enabled(program)) << "names another executable";
  ASSERT_TRUE(sync_gui_launch_agent(true, program));
  EXPECT_TRUE(gui_autostart_enabled(program));
  // Without the start-minimised argument.
  std::string text = read_text(plist());
  text.erase(text.find("<string>--pondrel-start-minimized</string>\n"), 43);
  std::ofstream(plist()) << text;
  EXPECT_FALSE(gui_autostart_enabled(program));
}

TEST_F(GuiAgent, AFailedLoadLeavesThePlistAndSaysWhy) {
  ::setenv("PONDREL_FAKE_LAUNCHCTL_STATUS_BOOTSTRAP", "5", 1);
  auto r = sync_gui_launch_agent(true, "/Applications/Pondrel");
  ::unsetenv("PONDREL_FAKE_LAUNCHCTL_STATUS_BOOTSTRAP");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text.rfind("load Pondrel GUI LaunchAgent failed: status=5", 0), 0u) << r.error().text;
  EXPECT_TRUE(gui_autostart_enabled("/Applications/Pondrel"));
}

TEST_F(GuiAgent, DisablingUnloadsAndRemovesAndSucceedsWithNothingThere) {
  ASSERT_TRUE(sync_gui_launch_agent(true, "/Applications/Pondrel"));
  ASSERT_TRUE(sync_gui_launch_agent(false));
  EXPECT_FALSE(fs::exists(plist()));
  EXPECT_NE(launchctl_log().find("bootout\tgui/" + uid() + "\t" + plist().string() + "\n"), std::string::npos);
  ::setenv("PONDREL_FAKE_LAUNCHCTL_STATUS_BOOTOUT", "3", 1);
  EXPECT_TRUE(sync_gui_launch_agent(false));
  ::unsetenv("PONDREL_FAKE_LAUNCHCTL_STATUS_BOOTOUT");
}

}  // namespace
}  // namespace pondrel::gui
