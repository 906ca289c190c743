// pondrel-core as launchd and the GUI see it: install and uninstall modes,
// option precedence, the single-instance guard and the service's life.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "e2e/harness.hpp"

namespace pondrel::e2e {
namespace {

const std::string kUid = std::to_string(::getuid());
const std::string kDomain = "gui/" + kUid;
const std::string kTarget = kDomain + "/com.pondrel.core";
constexpr const char* kDuplicate = "Pondrel core instance is already running; exiting duplicate instance.";

fs::path plist_of(const Machine& m) { return m.home / "Library" / "LaunchAgents" / "com.pondrel.core.plist"; }
std::vector<std::string> launchctl_calls(const Machine& m) { return lines_of(read_text(m.desk / "launchctl.log")); }

bool answers_probe(const fs::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A copy of pondrel-core in a folder of the machine, so the installer finds
// a "pondrel-core" beside itself under a path of our choosing.
fs::path place_core_copy(const Machine& m, const std::string& folder, const std::string& name = "pondrel-core") {
  fs::path dir = m.root / folder;
  fs::create_directories(dir);
  fs::path copy = dir / name;
  std::error_code ec;
  fs::create_hard_link(core_program(), copy, ec);
  if (ec) fs::copy_file(core_program(), copy, fs::copy_options::overwrite_existing);
  return copy;
}

TEST(CoreInstall, WritesEscapedPlistAndLoadsTheAgent) {
  Machine m;
  fs::path core = place_core_copy(m, "a&b<c\"d'e>f");
  RunResult r = m.run(core, {"--pondrel-install"});
  ASSERT_TRUE(r.status.exited);
  EXPECT_EQ(r.status.code, 0) << r.stderr_text;
  EXPECT_EQ(r.stdout_text, "Pondrel installed. LaunchAgent com.pondrel.core starts PondrelCore at login.\n");

  std::string escaped_dir = (m.root / "a&amp;b&lt;c&quot;d&apos;e&gt;f").string();
  std::string logs = (m.home / "Library" / "Logs" / "Pondrel").string();
  std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "<key>Label</key><string>com.pondrel.core</string>\n"
      "<key>ProgramArguments</key>\n"
      "<array>\n"
      "<string>" + escaped_dir + "/pondrel-core</string>\n"
      "</array>\n"
      "<key>AssociatedBundleIdentifiers</key>\n"
      "<array>\n"
      "<string>com.pondrel.app</string>\n"
      "</array>\n"
      "<key>RunAtLoad</key><true/>\n"
      "<key>KeepAlive</key><true/>\n"
      "<key>StandardOutPath</key><string>" + logs + "/core.out.log</string>\n"
      "<key>StandardErrorPath</key><string>" + logs + "/core.err.log</string>\n"
      "</dict>\n"
      "</plist>\n";
  EXPECT_EQ(read_text(plist_of(m)), expected);
  EXPECT_TRUE(fs::is_directory(logs));

  std::string plist = plist_of(m).string();
  std::vector<std::string> calls = {"bootout\t" + kDomain + "\t" + plist, "bootstrap\t" + kDomain + "\t" + plist,
                                    "enable\t" + kTarget, "kickstart\t-k\t" + kTarget};
  EXPECT_EQ(launchctl_calls(m), calls);
  EXPECT_FALSE(fs::exists(m.core_socket())) << "an installer takes no single-instance guard";
}

TEST(CoreInstall, FailingStepsEndTheInstallWithTheirText) {
  struct Case {
    const char* name;
    Env env;
    std::string stderr_line;
    std::size_t calls;
    std::pair<const char*, const char*> tool = {nullptr, nullptr};  // a tool replaced for this case
  };
  const Case cases[] = {
      {"id -u", {}, "id -u failed", 0, {"id", "#!/bin/sh\nexit 1\n"}},
      {"bootstrap with output on both streams", {},
       "load Pondrel LaunchAgent failed: status=37, stdout=half loaded, stderr=no such domain", 0,
       {"/bin/launchctl", "#!/bin/sh\n[ \"$1\" = bootstrap ] || exit 0\necho ' half loaded '\necho 'no such domain' >&2\nexit 37\n"}},
      {"bootstrap",
       {{"PONDREL_FAKE_LAUNCHCTL_STATUS_BOOTSTRAP", "5"},
        {"PONDREL_FAKE_LAUNCHCTL_STDERR_BOOTSTRAP", "  Bootstrap failed: 5: Input/output error  "}},
       "load Pondrel LaunchAgent failed: status=5, stdout=, stderr=Bootstrap failed: 5: Input/output error", 2},
      {"enable", {{"PONDREL_FAKE_LAUNCHCTL_STATUS_ENABLE", "1"}},
       "enable Pondrel LaunchAgent failed: status=1, stdout=, stderr=", 3},
      // The stale unload and the restart may fail without harm.
      {"bootout and kickstart",
       {{"PONDREL_FAKE_LAUNCHCTL_STATUS_BOOTOUT", "3"}, {"PONDREL_FAKE_LAUNCHCTL_STATUS_KICKSTART", "113"}}, "", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    if (c.tool.first) m.write_tool(c.tool.first, c.tool.second);
    RunResult r = m.run_core({"--pondrel-install"}, c.env);
    ASSERT_TRUE(r.status.exited);
    EXPECT_EQ(launchctl_calls(m).size(), c.calls);
    // The property list is written before launchd is asked, and stays.
    EXPECT_TRUE(fs::exists(plist_of(m)));
    if (c.stderr_line.empty()) {
      EXPECT_EQ(r.status.code, 0);
      continue;
    }
    EXPECT_EQ(r.status.code, 1);
    EXPECT_EQ(r.stdout_text, "");
    auto lines = lines_of(r.stderr_text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.stderr_line);
    EXPECT_NE(r.stderr_text.find("WARN  pondrel::install] [install] " + c.stderr_line), std::string::npos);
  }
}

TEST(CoreInstall, WithoutACoreBesideTheProgramNothingIsWritten) {
  Machine m;
  fs::path gui = place_core_copy(m, "bundle", "Pondrel");
  RunResult r = m.run(gui, {"--pondrel-install-helper"});
  ASSERT_TRUE(r.status.exited);
  EXPECT_EQ(r.status.code, 1);
  EXPECT_EQ(lines_of(r.stderr_text).back(), "cannot locate pondrel-core next to " + gui.string());
  EXPECT_FALSE(fs::exists(plist_of(m)));
  EXPECT_TRUE(launchctl_calls(m).empty());
}

TEST(CoreUninstall, UnloadsAndRemovesEvenWhenNothingIsInstalled) {
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "installed" : "nothing installed");
    Machine m;
    if (installed) {
      ASSERT_EQ(m.run_core({"--pondrel-install"}).status.code, 0);
    }
    fs::remove(m.desk / "launchctl.log");
    Env env;
    if (!installed) env = {{"PONDREL_FAKE_LAUNCHCTL_STATUS_BOOTOUT", "5"},
                           {"PONDREL_FAKE_LAUNCHCTL_STDERR_BOOTOUT", "Boot-out failed: 5: Input/output error"}};
    RunResult r = m.run_core({"--pondrel-uninstall"}, env);
    ASSERT_TRUE(r.status.exited);
    EXPECT_EQ(r.status.code, 0) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, "Pondrel LaunchAgent removed\n");
    EXPECT_FALSE(fs::exists(plist_of(m)));
    EXPECT_EQ(launchctl_calls(m), std::vector<std::string>{"bootout\t" + kDomain + "\t" + plist_of(m).string()});
  }
}

TEST(CoreOptions, PrecedenceAndExactMatching) {
  enum class Outcome { Nothing, Installed, Uninstalled, Service };
  struct Case {
    std::vector<std::string> args;
    Outcome outcome;
  };
  const Case cases[] = {
      {{"--pondrel-install", "--pondrel-system-setup"}, Outcome::Nothing},
      {{"--pondrel-install", "--pondrel-uninstall-helper"}, Outcome::Uninstalled},
      {{"extra", "--pondrel-install-helper"}, Outcome::Installed},
      {{"--PONDREL-INSTALL"}, Outcome::Service},
      {{"--pondrel-install=1"}, Outcome::Service},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    Machine m;
    if (c.outcome == Outcome::Service) {
      Process core = m.start_core(c.args);
      ASSERT_TRUE(core.wait_for_stderr(kStarted)) << core.stderr_text();
      EXPECT_TRUE(launchctl_calls(m).empty());
      ASSERT_TRUE(core.send_signal(SIGINT));
      auto status = core.wait_exit();
      ASSERT_TRUE(status && status->exited);
      EXPECT_EQ(status->code, 0);
      continue;
    }
    RunResult r = m.run_core(c.args);
    ASSERT_TRUE(r.status.exited);
    EXPECT_EQ(r.status.code, 0) << r.stderr_text;
    switch (c.outcome) {
      case Outcome::Nothing:
        EXPECT_EQ(r.stdout_text, "");
        EXPECT_EQ(r.stderr_text, "");
        EXPECT_FALSE(fs::exists(m.home / "Library"));
        EXPECT_FALSE(fs::exists(m.desk / "launchctl.log"));
        EXPECT_FALSE(fs::exists(m.core_socket()));
        break;
      case Outcome::Installed:
        EXPECT_TRUE(fs::exists(plist_of(m)));
        break;
      case Outcome::Uninstalled:
        EXPECT_EQ(r.stdout_text, "Pondrel LaunchAgent removed\n");
        EXPECT_FALSE(fs::exists(plist_of(m)));
        break;
      case Outcome::Service:
        break;
    }
  }
}

TEST(CoreService, HoldsItsGuardAndStopsCleanlyOnSigint) {
  Machine m;
  Process core = m.start_core();
  ASSERT_TRUE(core.wait_for_stderr(kStarted)) << core.stderr_text();
  EXPECT_NE(core.stderr_text().find("INFO  pondrel] Pondrel core starting..."), std::string::npos);
  EXPECT_TRUE(answers_probe(m.core_socket()));

  ASSERT_TRUE(core.send_signal(SIGINT));
  auto status = core.wait_exit();
  ASSERT_TRUE(status && status->exited) << core.stderr_text();
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(core.stderr_text().find("[core] runtime stopped"), std::string::npos);
  EXPECT_FALSE(fs::exists(m.core_socket()));
}

TEST(CoreService, SecondInstanceExitsWithItsOneLine) {
  Machine m;
  Process first = m.start_core();
  ASSERT_TRUE(first.wait_for_stderr(kStarted)) << first.stderr_text();

  RunResult second = m.run_core({});
  ASSERT_TRUE(second.status.exited);
  EXPECT_EQ(second.status.code, 0);
  auto lines = lines_of(second.stderr_text);
  ASSERT_EQ(lines.size(), 1u) << second.stderr_text;
  EXPECT_NE(lines[0].find(std::string("WARN  pondrel] ") + kDuplicate), std::string::npos);

  EXPECT_TRUE(first.running());
  EXPECT_TRUE(answers_probe(m.core_socket()));
}

TEST(CoreService, SocketLeftByAKilledCoreIsReplaced) {
  Machine m;
  {
    Process killed = m.start_core();
    ASSERT_TRUE(killed.wait_for_stderr(kStarted)) << killed.stderr_text();
    ASSERT_TRUE(killed.send_signal(SIGKILL));
    ASSERT_TRUE(killed.wait_exit());
  }
  ASSERT_TRUE(fs::exists(m.core_socket()));
  // A tool the core was starting as it died can hold the socket until its
  // exec closes it; after that nothing answers.
  ASSERT_TRUE(wait_until([&] { return !answers_probe(m.core_socket()); }, 2s));

  Process next = m.start_core();
  ASSERT_TRUE(next.wait_for_stderr(kStarted)) << next.stderr_text();
  EXPECT_EQ(next.stderr_text().find(kDuplicate), std::string::npos);
  EXPECT_TRUE(answers_probe(m.core_socket()));
  ASSERT_TRUE(next.send_signal(SIGINT));
  auto status = next.wait_exit();
  ASSERT_TRUE(status && status->exited);
  EXPECT_EQ(status->code, 0);
}

TEST(CoreService, SimultaneousStartersOverAStaleSocketLeaveOneCore) {
  Machine m;
  {
    Process killed = m.start_core();
    ASSERT_TRUE(killed.wait_for_stderr(kStarted));
    killed.send_signal(SIGKILL);
    ASSERT_TRUE(killed.wait_exit());
  }
  std::vector<Process> cores;
  for (int i = 0; i < 4; ++i) cores.push_back(m.start_core());
  // Duplicates end on their own; whoever is left is the one core.
  ASSERT_TRUE(wait_until([&] {
    int duplicates = 0;
    for (auto& c : cores)
      if (!c.running() && c.stderr_text().find(kDuplicate) != std::string::npos) ++duplicates;
    return duplicates == 3;
  })) << "expected three duplicates";
  int running = 0;
  for (auto& c : cores) {
    if (!c.running()) continue;
    ++running;
    EXPECT_TRUE(c.wait_for_stderr(kStarted));
  }
  EXPECT_EQ(running, 1);
  EXPECT_TRUE(answers_probe(m.core_socket()));
}

}  // namespace
}  // namespace pondrel::e2e
