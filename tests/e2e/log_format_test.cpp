// The program's own log lines: exact form and the PONDREL_LOG filter.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <thread>

#include "e2e/harness.hpp"

namespace pondrel::e2e {
namespace {

TEST(CoreLog, LinesHaveTheExactFormAndTheFilterPassesOneModule) {
  Machine m;
  auto core = m.start_core({}, {{"PONDREL_LOG", "pondrel::core=info"}});
  ASSERT_TRUE(core.wait_for_stderr("[core] runtime started"));
  ASSERT_TRUE(core.send_signal(SIGINT));
  auto exit = core.wait_exit();
  ASSERT_TRUE(exit && exit->exited && exit->code == 0);
  const std::regex line(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ INFO  pondrel::core\] \[core\] runtime started)");
  bool found = false;
  for (const auto& l : lines_of(core.stderr_text())) {
    if (l.find("runtime started") != std::string::npos) found = std::regex_match(l, line);
    // Only the one module was let through.
    if (!l.empty() && l.rfind("    ", 0) != 0) {
      EXPECT_NE(l.find(" pondrel::core] "), std::string::npos) << l;
    }
  }
  EXPECT_TRUE(found) << core.stderr_text();

  // Another module at debug lets nothing of pondrel::core through at info.
  fs::remove(m.app_data() / "ipc" / "core_state.bin");
  auto quiet = m.start_core({}, {{"PONDREL_LOG", "pondrel::net=debug"}});
  // The status file is first written by the main loop, which listens for
  // SIGINT by then; a clean exit shows the runtime ran and its lines were due.
  ASSERT_TRUE(wait_for_file(m.app_data() / "ipc" / "core_state.bin"));
  ASSERT_TRUE(quiet.send_signal(SIGINT));
  auto quiet_exit = quiet.wait_exit();
  ASSERT_TRUE(quiet_exit && quiet_exit->exited && quiet_exit->code == 0) << quiet.stderr_text();
  EXPECT_EQ(quiet.stderr_text().find("runtime started"), std::string::npos) << quiet.stderr_text();
}

}  // namespace
}  // namespace pondrel::e2e
