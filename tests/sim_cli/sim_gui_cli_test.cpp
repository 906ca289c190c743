// pondrel-sim gui: what a shell gets written into the core's command folder
// (found from HOME, as the core finds it), and what it reads back.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "core_ipc/ipc_files.hpp"
#include "sim_cli/cli.hpp"
#include "sim_cli/gui_heartbeats.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::sim_cli {
namespace {

namespace fs = std::filesystem;
using namespace core_ipc;
using screen_layout::ScreenNode;
using screen_layout::ScreenNodeId;

class SimGui : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* h = std::getenv("HOME")) saved_home_ = h;
    ::setenv("HOME", home_.c_str(), 1);
    commands_ = home_ / "Library" / "Application Support" / "Pondrel" / "ipc" / "commands";
  }
  void TearDown() override {
    if (saved_home_) {
      ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  // Every command file written so far, decoded, oldest name first; the
  // files are taken away as the core would take them.
  std::vector<CoreCommand> take_commands() {
    std::vector<CoreCommand> out;
    for (auto& f : take_command_files(commands_)) {
      EXPECT_TRUE(f.command) << f.path;
      EXPECT_NE(f.path.filename().string().find("-" + std::to_string(::getpid()) + "-"), std::string::npos) << f.path;
      if (f.command) out.push_back(*f.command);
    }
    return out;
  }

  void write_status(const CoreStatus& s) {
    ASSERT_TRUE(write_core_status_file(home_ / "Library" / "Application Support" / "Pondrel" / "ipc" / "core_state.bin", s));
  }

  const ::pondrel::testing::TempDir home_{"pondrel-gui"};
  fs::path commands_;
  std::optional<std::string> saved_home_;
};

struct Case {
  std::vector<std::string> args;
  int exit;
  std::optional<CoreCommand> written;  // none: nothing is written
  std::string stdin_text = {};
};

TEST_F(SimGui, VerbsWriteTheCommandTheyNameAndRefuseBadArguments) {
  auto pw = home_ / "pw";
  std::ofstream(pw) << "s3cret pw \n";
  auto crlf = home_ / "pw-crlf";
  std::ofstream(crlf) << "x\r\n";
  const std::vector<Case> cases = {
      {{"gui", "heartbeat"}, 0, GuiSessionHeartbeat{"pondrel-sim"}},
      {{"gui", "heartbeat", "s-1"}, 0, GuiSessionHeartbeat{"s-1"}},
      {{"gui", "sharing", "on"}, 0, SetSharing{true}},
      {{"gui", "sharing", "off"}, 0, SetSharing{false}},
      {{"gui", "connect", "127.0.0.1:24020"}, 0, ManualConnect{SocketAddr::v4(127, 0, 0, 1, 24020), std::nullopt}},
      {{"gui", "connect", "[::1]:5"},
       0,
       ManualConnect{SocketAddr::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 5), std::nullopt}},
      // The password is kept as written, bar the file's final line break.
      {{"gui", "settings", "--share", "Desk share", "--password-file", pw.string()},
       0,
       UpdateSettings{"Desk share", "s3cret pw "}},
      {{"gui", "settings", "--password-file", crlf.string(), "--share", "d"}, 0, UpdateSettings{"d", "x"}},
      {{"gui", "settings", "--share", "d", "--password-file", "-"}, 0, UpdateSettings{"d", "from stdin"},
       "from stdin\n"},
      // Usage errors: exit 2, nothing written.
      {{"gui"}, 2, std::nullopt},
      {{"gui", "frobnicate"}, 2, std::nullopt},
      {{"gui", "heartbeat", "a", "b"}, 2, std::nullopt},
      {{"gui", "heartbeat", "a", "b", "--repeat"}, 2, std::nullopt},
      {{"gui", "heartbeat", "--again"}, 2, std::nullopt},
      {{"gui", "sharing"}, 2, std::nullopt},
      {{"gui", "sharing", "yes"}, 2, std::nullopt},
      {{"gui", "connect", "localhost:24020"}, 2, std::nullopt},
      {{"gui", "connect", "127.0.0.1"}, 2, std::nullopt},
      {{"gui", "connect", "127.0.0.1:0"}, 2, std::nullopt},
      {{"gui", "settings", "--share", "d"}, 2, std::nullopt},
      {{"gui", "settings", "--share", "d", "--password", "pw"}, 2, std::nullopt},
      {{"gui", "settings", "--share", "d", "--password-file"}, 2, std::nullopt},
      {{"gui", "settings", "--share", "d", "--share", "e", "--password-file", pw.string()}, 2, std::nullopt},
      {{"gui", "layout", "place", "local", "x", "0"}, 2, std::nullopt},
      {{"gui", "layout", "move", "local", "0", "0"}, 2, std::nullopt},
      {{"gui", "status", "extra"}, 2, std::nullopt},
      // Failures: exit 1, nothing written.
      {{"gui", "settings", "--share", "d", "--password-file", (home_ / "missing").string()}, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    std::istringstream in(c.stdin_text);
    auto* old = std::cin.rdbuf(in.rdbuf());
    int exit = run_cli(c.args);
    std::cin.rdbuf(old);
    EXPECT_EQ(exit, c.exit) << line;
    auto written = take_commands();
    if (c.written) {
      ASSERT_EQ(written.size(), 1u) << line;
      EXPECT_TRUE(written[0] == *c.written) << line;
    } else {
      EXPECT_TRUE(written.empty()) << line;
    }
  }
}

CoreStatus two_screen_status() {
  CoreStatus s;
  s.sharing_enabled = true;
  s.listen_port = 24000;
  s.connected_count = 1;
  s.focus_device = "dev-b";
  ScreenNode a{.id = ScreenNodeId::local(), .device_id = "dev-a", .label = "Desk A", .online = true,
               .enabled = true, .width = 1920, .height = 1080};
  ScreenNode b{.id = ScreenNodeId::peer(SocketAddr::v4(127, 0, 0, 1, 24020)), .device_id = "dev-b",
               .label = "Desk B", .online = true, .enabled = true, .geometry_version = 7, .x = 0, .y = 1080,
               .width = 1280, .height = 800};
  s.layout.version = 3;
  s.layout.screens = {a, b};
  s.machines = {{"dev-a", "Desk A", true, {{"kbd-1", "Desk\nKeyboard", InputDeviceKind::Keyboard, true}}},
                {"dev-b", "Desk B", true, {{"mouse-7", "Mouse", InputDeviceKind::Mouse, false}}}};
  s.recent_events = {"Peer connected"};
  return s;
}

TEST_F(SimGui, LayoutPlaceMovesOneScreenOfTheCoresLayoutAndHandsItBack) {
  // Without a running core there is no layout to start from.
  EXPECT_EQ(run_cli({"gui", "layout", "place", "dev-b", "1920", "0"}), 1);
  EXPECT_TRUE(take_commands().empty());

  auto status = two_screen_status();
  write_status(status);
  // By device id or by the peer's address; every other field is the core's.
  for (const std::string which : {"dev-b", "127.0.0.1:24020"}) {
    ASSERT_EQ(run_cli({"gui", "layout", "place", which, "1920", "-40"}), 0) << which;
    auto expected = status.layout;
    expected.screens[1].x = 1920;
    expected.screens[1].y = -40;
    auto written = take_commands();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0] == CoreCommand{ApplyLayout{expected}}) << which;
  }
  ASSERT_EQ(run_cli({"gui", "layout", "place", "local", "-1920", "0"}), 0);
  auto written = take_commands();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(std::get<ApplyLayout>(written[0]).layout.screens[0].x, -1920);

  EXPECT_EQ(run_cli({"gui", "layout", "place", "dev-c", "0", "0"}), 1);
  EXPECT_TRUE(take_commands().empty());
}

// --repeat: a beat, then one after each pause, all of one session, until
// the pause ends them; nothing is left to come after the last pause.
TEST_F(SimGui, RepeatedHeartbeatsKeepOneSessionUntilThePauseEndsThem) {
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<std::size_t> beats_before_pause;
  const int status = repeat_heartbeats("s-2", [&](std::chrono::milliseconds period) {
    pauses.push_back(period);
    beats_before_pause.push_back(take_commands().size());
    return pauses.size() < 3;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, kHeartbeatPeriod));
  EXPECT_EQ(beats_before_pause, (std::vector<std::size_t>{1, 1, 1}));
  EXPECT_TRUE(take_commands().empty());
}

// The program's pause ends at TERM or INT, however long it was to be, and
// otherwise when its time is up; a signal that comes while a beat is being
// written waits for the pause.
TEST(HeartbeatPause, EndsAtTermOrIntAndOtherwiseWhenTheTimeIsUp) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    auto pause = signal_pause();
    EXPECT_TRUE(pause(std::chrono::milliseconds(20)));
    ::raise(signal);
    EXPECT_FALSE(pause(std::chrono::minutes(10)));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
}

TEST_F(SimGui, StatusPrintsTheCoresStatusFileAsLines) {
  EXPECT_EQ(run_cli({"gui", "status"}), 1);
  write_status(two_screen_status());
  ::testing::internal::CaptureStdout();
  int exit = run_cli({"gui", "status"});
  auto out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(out,
            "sharing: on\n"
            "listen port: 24000\n"
            "connected peers: 1\n"
            "focus device: dev-b\n"
            "source device: -\n"
            "screen local device=dev-a label=\"Desk A\" x=0 y=0 width=1920 height=1080 online=yes enabled=yes\n"
            "screen 127.0.0.1:24020 device=dev-b label=\"Desk B\" x=0 y=1080 width=1280 height=800 online=yes "
            "enabled=yes\n"
            "input dev-a kbd-1 kind=keyboard shared=yes name=\"Desk\\nKeyboard\"\n"
            "input dev-b mouse-7 kind=mouse shared=no name=\"Mouse\"\n"
            "event: Peer connected\n");
}

}  // namespace
}  // namespace pondrel::sim_cli
