#include "platform/tools.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace pondrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Tools, RunsWithAnArgumentVectorNeverAShell) {
  auto r = run_tool({"/bin/echo", "a; rm -rf /", "$(id)"});
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->exit_status, 0);
  EXPECT_EQ(r->stdout_text, "a; rm -rf / $(id)\n");
}

TEST(Tools, ReportsStatusStandardErrorAndTimeOut) {
  auto r = run_tool({"sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit_status, 3);
  EXPECT_EQ(r->stdout_text, "out\n");
  EXPECT_EQ(r->stderr_text, "err\n");
  auto slow = run_tool({"sleep", "5"}, 50ms);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, ErrorKind::TimedOut);
  auto missing = run_tool({"/nonexistent/tool"});
  EXPECT_TRUE(!missing || missing->exit_status != 0);
}

TEST(Tools, AbsolutePathsResolveUnderTheToolRoot) {
  const testing::TempDir root("pondrel-toolroot");
  fs::create_directories(root / "usr/sbin");
  {
    std::ofstream f(root / "usr/sbin/scutil");
    f << "#!/bin/sh\necho fake \"$@\"\n";
  }
  fs::permissions(root / "usr/sbin/scutil", fs::perms::owner_all);
  ::setenv("PONDREL_TOOL_ROOT", root.path().c_str(), 1);
  EXPECT_EQ(resolve_tool("/usr/sbin/scutil"), root / "usr/sbin/scutil");
  EXPECT_EQ(resolve_tool("hostname"), fs::path("hostname"));
  auto r = run_tool({"/usr/sbin/scutil", "--get", "ComputerName"});
  ::unsetenv("PONDREL_TOOL_ROOT");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout_text, "fake --get ComputerName\n");
}

}  // namespace
}  // namespace pondrel::platform
