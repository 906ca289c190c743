#include "mac/launchctl/launchctl.hpp"

#include <gtest/gtest.h>

namespace pondrel::mac::launchctl {
namespace {

TEST(RunCommandCapture, FailureTextsCarryContextStatusAndOutput) {
  EXPECT_TRUE(run_command_capture({"/bin/sh", "-c", "echo fine"}, "quiet"));

  auto failed = run_command_capture({"/bin/sh", "-c", "printf ' out \\n'; printf '\\377err\\n' >&2; exit 5"},
                                    "load Pondrel LaunchAgent");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "load Pondrel LaunchAgent failed: status=5, stdout=out, stderr=\xEF\xBF\xBD" "err");

  auto missing = run_command_capture({"/nonexistent/launchctl", "bootstrap"}, "load Pondrel LaunchAgent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text.rfind("load Pondrel LaunchAgent: ", 0), 0u) << missing.error().text;
  EXPECT_NE(missing.error().text.find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace pondrel::mac::launchctl
