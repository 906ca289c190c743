// The application firewall as the core asks it once it listens: the tool's
// two calls on the core's own program, and the outcome in the user's
// language.
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "e2e/cores.hpp"
#include "e2e/harness.hpp"
#include "mac/firewall/firewall.hpp"

namespace pondrel::e2e {
namespace {

// Ended: gone, or a zombie that nobody reaps.
bool process_ended(pid_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z' || stat[paren + 2] == 'X';
}

TEST(CoreFirewall, OutcomeLinesInEnglishAndFrench) {
  const Env fails{{"PONDREL_FAKE_SOCKETFILTERFW_STATUS_ADD", "1"},
                  {"PONDREL_FAKE_SOCKETFILTERFW_STDERR_ADD", "Error: must be root"},
                  {"PONDREL_FAKE_SOCKETFILTERFW_STDOUT_UNBLOCKAPP", "unblocked"}};
  struct Case {
    config::UiLanguage language;
    Env tool;
    std::string line;
  };
  const Case cases[] = {
      {config::UiLanguage::English, {}, "INFO  pondrel::core] [core] macOS firewall rules checked"},
      {config::UiLanguage::French, {},
       "INFO  pondrel::core] [core] R\xC3\xA8gles de pare-feu macOS v\xC3\xA9rifi\xC3\xA9""es"},
      {config::UiLanguage::English, fails,
       "WARN  pondrel::core] [core] Automatic macOS firewall setup failed: socketfilterfw failed. "
       "add=status=exit status: 1, stdout=<empty>, stderr=Error: must be root, "
       "unblock=status=exit status: 0, stdout=unblocked, stderr=<empty>"},
      {config::UiLanguage::French, fails,
       "WARN  pondrel::core] [core] \xC3\x89""chec de la configuration automatique du pare-feu macOS: "
       "\xC3\x89""chec de socketfilterfw. add=status=exit status: 1, stdout=<empty>, stderr=Error: must be root, "
       "unblock=status=exit status: 0, stdout=unblocked, stderr=<empty>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Machine m;
    config::AppConfig settings;
    settings.language = c.language;
    settings.device_id = "firewall-test-device";
    ASSERT_TRUE(config::save_app_config(m.app_data() / "app_config.bin", settings));
    // Listen ports of its own, so parallel tests don't meet.
    Env env{{"PONDREL_TEST_LISTEN_PORTS", std::to_string(free_port_base())}};
    env.insert(c.tool.begin(), c.tool.end());
    Process core = m.start_core({}, env);
    ASSERT_TRUE(core.wait_for_stderr(c.line)) << core.stderr_text();
    std::string exe = core_program().string();
    EXPECT_EQ(lines_of(read_text(m.desk / "socketfilterfw.log")),
              (std::vector<std::string>{"--add\t" + exe, "--unblockapp\t" + exe}));
  }
}

// The core asks the firewall on a thread of its own; a test that kills the
// core while the tool runs must still find nothing of its machine left after
// it. This tool waits for its desk to go and then writes its log there, as a
// late tool run would.
TEST(CoreFirewall, AToolStillRunningWhenItsCoreIsKilledEndsWithTheMachine) {
  testing::TempDir outside("pondrel-firewall-late");
  const fs::path pid_file = outside.path() / "tool.pid";
  fs::path root;
  {
    Machine m;
    root = m.root;
    m.write_tool(mac::firewall::kFirewallTool, "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\n"
                                "while [ -d \"$PONDREL_SIM_DIR\" ]; do sleep 0.02; done\n"
                                "mkdir -p \"$PONDREL_SIM_DIR\" && echo late >> \"$PONDREL_SIM_DIR/socketfilterfw.log\"\n");
    Process core = m.start_core({}, {{"PONDREL_TEST_LISTEN_PORTS", std::to_string(free_port_base())}});
    ASSERT_TRUE(wait_until([&] { return !read_text(pid_file).empty(); })) << core.stderr_text();
  }
  const pid_t tool = std::stoi(read_text(pid_file));
  EXPECT_TRUE(wait_until([&] { return process_ended(tool); })) << "the tool " << tool << " still runs";
  EXPECT_FALSE(fs::exists(root)) << "left behind: " << root;
}

}  // namespace
}  // namespace pondrel::e2e
