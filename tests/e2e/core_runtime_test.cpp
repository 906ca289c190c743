// The running core as the GUI sees it: the status file it keeps, the command
// files it takes, and how it stops. Only files pass between test and core.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "common/atomic_file.hpp"
#include "common/record.hpp"
#include "config/app_config.hpp"
#include "core_ipc/core_command.hpp"
#include "core_ipc/ipc_files.hpp"
#include "e2e/core_files.hpp"
#include "e2e/harness.hpp"

namespace pondrel::e2e {
namespace {

using namespace core_ipc;
using Steady = std::chrono::steady_clock;

constexpr const char* kStopped = "[core] runtime stopped";
constexpr const char* kExpired = "[core] GUI session expired; local share endpoint disabled, relay remains active";



void send(const Machine& m, const std::string& name, const CoreCommand& command) {
  ASSERT_TRUE(write_file_atomic(commands_dir(m) / name, record::encode(command)));
}

// Names as the GUI makes them: <unix ms>-<pid>.cmd, rising.
std::string gui_name() {
  static int n = 0;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return std::to_string(ms) + "-" + std::to_string(1000 + n++) + ".cmd";
}

const screen_layout::ScreenNode* local_node(const CoreStatus& st) {
  for (const auto& n : st.layout.screens)
    if (n.id.is_local()) return &n;
  return nullptr;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void expect_clean_stop(const Machine& m, Process& core) {
  auto exit = core.wait_exit();
  ASSERT_TRUE(exit && exit->exited) << core.stderr_text();
  EXPECT_EQ(exit->code, 0);
  EXPECT_FALSE(fs::exists(status_file(m)));
  EXPECT_NE(core.stderr_text().find(kStopped), std::string::npos);
}

TEST(CoreStatusFile, AppearsAtOnceRisesAndDescribesThisMachineUntilSigint) {
  Machine m;
  m.sim({"display", "clear"});
  m.sim({"display", "add", "0", "0", "1600", "1000"});
  m.sim({"display", "add", "1600", "0", "1280", "1024"});
  m.sim({"name", "ComputerName", "Test Desk"});
  Process core = m.start_core();
  ASSERT_TRUE(core.wait_for_stderr(kStarted)) << core.stderr_text();
  auto started = Steady::now();
  ASSERT_TRUE(wait_until([&] { return read_status(m).has_value(); })) << core.stderr_text();
  // About 300 ms; the bound leaves room for a loaded machine.
  EXPECT_LT(Steady::now() - started, 2s);

  auto first = read_status(m);
  ASSERT_TRUE(first);
  ASSERT_TRUE(wait_until([&] {
    auto st = read_status(m);
    return st && st->sequence > first->sequence;
  }));
  const auto* local = local_node(*first);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->width, 2880u);
  EXPECT_EQ(local->height, 1024u);
  EXPECT_EQ(local->label, "Test Desk");
  EXPECT_FALSE(local->online);
  EXPECT_FALSE(first->sharing_enabled);
  EXPECT_TRUE(first->core_running);
  EXPECT_EQ(first->status_text, "Sharing input");
  ASSERT_FALSE(first->machines.empty());
  EXPECT_EQ(first->machines[0].machine_name, "Test Desk");

  ASSERT_TRUE(core.send_signal(SIGINT));
  expect_clean_stop(m, core);
}

TEST(CoreGuiSession, SharingFollowsTheGuiAndEndsFourSecondsAfterItsLastHeartbeat) {
  Machine m;
  Process core = m.start_core();
  ASSERT_TRUE(core.wait_for_stderr(kStarted)) << core.stderr_text();
  send(m, gui_name(), GuiSessionHeartbeat{"gui-session-1"});
  send(m, gui_name(), SetSharing{true});
  ASSERT_TRUE(wait_until([&] {
    auto st = read_status(m);
    return st && st->sharing_enabled && local_node(*st) && local_node(*st)->online && local_node(*st)->enabled;
  })) << core.stderr_text();

  send(m, gui_name(), GuiSessionHeartbeat{"gui-session-1"});
  auto last_heartbeat = Steady::now();
  ASSERT_TRUE(wait_until([&] {
    auto st = read_status(m);
    return st && !st->sharing_enabled && local_node(*st) && !local_node(*st)->online;
  })) << core.stderr_text();
  auto after = Steady::now() - last_heartbeat;
  EXPECT_GE(after, 3800ms);
  EXPECT_LT(after, 8s);
  ASSERT_TRUE(core.wait_for_stderr(kExpired));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count_of(core.stderr_text(), kExpired), 1u);

  ASSERT_TRUE(core.send_signal(SIGINT));
  expect_clean_stop(m, core);
}

// pondrel-sim plays the GUI only towards a core that runs with its HOME:
// before the core has started and once it has stopped, its gui verbs say
// there is none and leave no command file, and its repeated heartbeats end
// with the core.
TEST(CoreGuiSession, PondrelSimSpeaksOnlyWhileACoreRunsWithItsHome) {
  Machine m;
  const auto refused = [&](const std::vector<std::string>& args) {
    const RunResult r = m.sim(args);
    EXPECT_TRUE(r.status.exited && r.status.code == 1) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("no core runs with HOME=" + m.home.string()), std::string::npos) << r.stderr_text;
  };
  refused({"gui", "sharing", "on"});
  EXPECT_FALSE(fs::exists(commands_dir(m)));

  Process core = m.start_core();
  ASSERT_TRUE(wait_until([&] { return read_status(m).has_value(); })) << core.stderr_text();
  Process beats = m.start(sim_program(), {"gui", "heartbeat", "e2e-sim", "--repeat"});
  ASSERT_EQ(m.sim({"gui", "sharing", "on"}).status.code, 0);
  ASSERT_TRUE(wait_until([&] {
    auto st = read_status(m);
    return st && st->sharing_enabled;
  })) << core.stderr_text();

  ASSERT_TRUE(core.send_signal(SIGINT));
  expect_clean_stop(m, core);
  const auto ended = beats.wait_exit();
  ASSERT_TRUE(ended && ended->exited) << beats.stderr_text();
  EXPECT_EQ(ended->code, 1);
  EXPECT_NE(beats.stderr_text().find("the heartbeats end: no core runs with HOME="), std::string::npos)
      << beats.stderr_text();
  // A beat may have landed as the core stopped; nothing is added after.
  const auto left = command_file_paths(commands_dir(m));
  refused({"gui", "heartbeat"});
  EXPECT_EQ(command_file_paths(commands_dir(m)), left);
}

// The machine's stand-in scutil holds the first question a core asks it
// (the machine's name, early in the core's start) until the test lets the
// core go on.
class HeldAtFirstName {
 public:
  explicit HeldAtFirstName(Machine& m) : asked_(m.root / "scutil-asked"), go_on_(m.root / "scutil-go-on") {
    EXPECT_EQ(::mkfifo(go_on_.c_str(), 0600), 0);
    m.write_tool("/usr/sbin/scutil", "#!/bin/sh\n"
                                     "if mkdir '" + asked_.string() + "' 2>/dev/null; then cat '" + go_on_.string() +
                                         "' > /dev/null; fi\n"
                                         "exec '" + (standin_tool_root() / "usr/sbin/scutil").string() + "' \"$@\"\n");
  }
  bool reached() const { return fs::exists(asked_); }
  void go_on() const { std::ofstream(go_on_).close(); }

 private:
  fs::path asked_, go_on_;
};

// A core is spoken to from the moment its socket answers, before it has
// written anything in its home: here its start is held at its first
// question for the machine's name (the stand-in scutil waits for the test)
// while pondrel-sim sends every gui verb; each is taken once the core goes
// on, and the verbs that read the status wait for its first. A shell with
// another HOME and this TMPDIR is told the socket is another home's core.
TEST(CoreGuiSession, PondrelSimSpeaksToACoreFromTheMomentItsSocketAnswers) {
  Machine m;
  const HeldAtFirstName held(m);
  const fs::path password = m.root / "password";
  write_text(password, "held pw\n");
  const fs::path other_home = m.root / "other-home";
  fs::create_directories(other_home);

  Process core = m.start_core();
  ASSERT_TRUE(wait_until([&] { return held.reached(); })) << core.stderr_text();
  ASSERT_TRUE(fs::is_socket(m.core_socket()));
  ASSERT_FALSE(fs::exists(status_file(m)));
  for (const std::vector<std::string>& verb : std::vector<std::vector<std::string>>{
           {"gui", "heartbeat", "held-session"},
           {"gui", "settings", "--share", "Held Share", "--password-file", password.string()},
           {"gui", "sharing", "on"},
           {"gui", "connect", "127.0.0.1:9"}}) {
    const RunResult r = m.sim(verb);
    EXPECT_TRUE(r.status.exited && r.status.code == 0) << verb[1] << ": " << r.stderr_text;
  }
  Process place = m.start(sim_program(), {"gui", "layout", "place", "local", "0", "0"});
  Process status = m.start(sim_program(), {"gui", "status"});
  const RunResult elsewhere = m.run(sim_program(), {"gui", "sharing", "on"}, {{"HOME", other_home.string()}});
  EXPECT_EQ(elsewhere.status.code, 1);
  EXPECT_NE(elsewhere.stderr_text.find("runs with HOME=" + m.home.string()), std::string::npos)
      << elsewhere.stderr_text;
  EXPECT_TRUE(fs::is_empty(other_home));
  ASSERT_FALSE(fs::exists(status_file(m))) << "the core went on before the test let it";

  held.go_on();
  ASSERT_TRUE(core.wait_for_stderr("[core:ipc] GUI session attached")) << core.stderr_text();
  ASSERT_TRUE(core.wait_for_stderr("[core:ipc] settings updated share_name_configured=true")) << core.stderr_text();
  ASSERT_TRUE(core.wait_for_stderr("[core:ipc] manual connect requested: 127.0.0.1:9")) << core.stderr_text();
  ASSERT_TRUE(core.wait_for_stderr("[core:ipc] applying GUI screen layout")) << core.stderr_text();
  EXPECT_EQ(config::load_app_config(m.app_data() / "app_config.bin")->share_name, "Held Share");
  ASSERT_TRUE(wait_until([&] {
    auto st = read_status(m);
    return st && st->sharing_enabled;
  })) << core.stderr_text();
  for (Process* verb : {&place, &status}) {
    const auto ended = verb->wait_exit();
    ASSERT_TRUE(ended && ended->exited) << verb->stderr_text();
    EXPECT_EQ(ended->code, 0) << verb->stderr_text();
  }
  EXPECT_NE(status.stdout_text().find("screen local "), std::string::npos) << status.stdout_text();

  ASSERT_TRUE(core.send_signal(SIGINT));
  expect_clean_stop(m, core);
}

// Counts the reads of one file that have ended, from the moment it is
// made: how a test knows a program has looked at the file. The opens are
// watched too, as the system folds an event into the one before it when
// the two are alike and the first has not been taken yet.
class FileReads {
 public:
  explicit FileReads(const fs::path& file) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0) << file;
  }
  ~FileReads() { ::close(fd_); }
  FileReads(const FileReads&) = delete;
  FileReads& operator=(const FileReads&) = delete;

  // Whether `count` reads have ended within kDeadline from this call.
  bool wait_for(int count) {
    const auto end = Steady::now() + kDeadline;
    while (reads_ < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Steady::now());
      if (left.count() <= 0) return false;
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      alignas(inotify_event) char events[4096];
      const ssize_t got = ::read(fd_, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->mask & IN_CLOSE_NOWRITE) ++reads_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return true;
  }

 private:
  int fd_;
  int reads_ = 0;
};

// A core killed leaves its status file behind, stamped within its last
// second. The next core started with its home on another port answers on
// its socket before it writes a status (its start held at its first
// question for the machine's name, as above): `gui status` sent then reads
// the killed core's file and does not take it for the new core's, but
// waits for that core's first status and prints it.
TEST(CoreGuiSession, PondrelSimReadsTheStatusOfTheCoreThatAnswersNotOfOneKilledBeforeIt) {
  Machine m;
  m.sim({"name", "ComputerName", "Killed Desk"});
  Process killed = m.start_core({}, {{"PONDREL_TEST_LISTEN_PORTS", "0"}});
  const std::uint16_t killed_port = listen_port(m);
  ASSERT_NE(killed_port, 0) << killed.stderr_text();
  ASSERT_LT(killed_port, 65535);
  ASSERT_TRUE(killed.send_signal(SIGKILL));
  ASSERT_TRUE(killed.wait_exit());
  ASSERT_TRUE(read_status(m)) << "the killed core's status stays";

  m.sim({"name", "ComputerName", "Next Desk"});
  const HeldAtFirstName held(m);
  // Its ports start past the killed core's, so the two never share one.
  Process next = m.start_core({}, {{"PONDREL_TEST_LISTEN_PORTS", std::to_string(killed_port + 1)}});
  ASSERT_TRUE(wait_until([&] { return held.reached(); })) << next.stderr_text();

  // Two reads: whether a core runs, then the status the verb would print.
  FileReads reads(status_file(m));
  Process status = m.start(sim_program(), {"gui", "status"});
  ASSERT_TRUE(reads.wait_for(2)) << status.stderr_text();
  held.go_on();
  const auto ended = status.wait_exit();
  ASSERT_TRUE(ended && ended->exited) << status.stderr_text();
  EXPECT_EQ(ended->code, 0) << status.stderr_text();
  const std::string printed = status.stdout_text();
  EXPECT_EQ(printed.find("listen port: " + std::to_string(killed_port) + "\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Killed Desk"), std::string::npos) << printed;
  EXPECT_NE(printed.find("screen local device="), std::string::npos) << printed;
  EXPECT_NE(printed.find("label=\"Next Desk\""), std::string::npos) << printed;

  ASSERT_TRUE(next.send_signal(SIGINT));
  expect_clean_stop(m, next);
}

TEST(CoreCommands, SettingsLandTrimmedAndAShutdownCommandStopsTheCore) {
  Machine m;
  Process core = m.start_core();
  ASSERT_TRUE(core.wait_for_stderr(kStarted)) << core.stderr_text();
  send(m, gui_name(), UpdateSettings{"  Office Share  ", " pass word "});
  const fs::path settings = m.app_data() / "app_config.bin";
  ASSERT_TRUE(wait_until([&] {
    auto c = config::load_app_config(settings);
    return c && c->share_name == "Office Share";
  })) << core.stderr_text();
  EXPECT_EQ(config::load_app_config(settings)->password, " pass word ");
  EXPECT_EQ(core.stderr_text().find("pass word"), std::string::npos);

  send(m, gui_name(), Shutdown{});
  expect_clean_stop(m, core);
}

TEST(CoreCommands, OnePassTakesExactCmdFilesInNameOrderAndNothingAfterAShutdown) {
  Machine m;
  // Written before the core starts, so its first tick takes them in one pass.
  const fs::path dir = commands_dir(m);
  ASSERT_TRUE(write_file_atomic(dir / "1-1.cmd", std::vector<std::uint8_t>{0xde, 0xad}));
  send(m, "10-1.cmd", SetSharing{true});
  send(m, "2-1.cmd", SetSharing{false});
  send(m, "3-1.CMD", Shutdown{});
  send(m, "4-1.cmd", Shutdown{});
  send(m, "5-1.cmd", SetSharing{true});
  Process core = m.start_core();
  expect_clean_stop(m, core);

  std::string err = core.stderr_text();
  auto on = err.find("sharing state requested: enabled=true");
  auto off = err.find("sharing state requested: enabled=false");
  ASSERT_NE(on, std::string::npos) << err;
  ASSERT_NE(off, std::string::npos) << err;
  EXPECT_LT(on, off);
  EXPECT_EQ(count_of(err, "sharing state requested"), 2u);
  EXPECT_EQ(count_of(err, "WARN  pondrel::core] [core:ipc] ignored unreadable command " + (dir / "1-1.cmd").string()),
            1u)
      << err;
  EXPECT_EQ(count_of(err, "[core:ipc] shutdown requested"), 1u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"3-1.CMD"});
}

// Files another process planted among the command files: a FIFO, which an
// ordinary open waits on for ever, and a link to /dev/zero, which never ends.
// The core runs under a data limit, so that one which does read /dev/zero
// fails here instead of exhausting the machine.
TEST(CoreCommands, APlantedFifoAndDeviceLinkAreClearedWhileTheLoopGoesOn) {
  Machine m;
  m.launcher = {"/usr/bin/prlimit", "--data=" + std::to_string(std::uint64_t{1} << 30)};
  Process core = m.start_core();
  ASSERT_TRUE(core.wait_for_stderr(kStarted)) << core.stderr_text();
  ASSERT_TRUE(wait_until([&] { return read_status(m).has_value(); })) << core.stderr_text();

  const fs::path dir = commands_dir(m);
  ASSERT_TRUE(create_private_dirs(dir));
  // The FIFO first, by name and in time: a core that blocks on it never
  // reaches the link.
  const fs::path fifo = dir / "1-1.cmd", zero = dir / "2-1.cmd";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", zero);

  const std::string refused = "WARN  pondrel::core] [core:ipc] refused command file: ";
  ASSERT_TRUE(core.wait_for_stderr(refused + zero.string() + " is a symbolic link")) << core.stderr_text();
  EXPECT_EQ(count_of(core.stderr_text(), refused + fifo.string() + " is a FIFO"), 1u) << core.stderr_text();
  EXPECT_EQ(count_of(core.stderr_text(), refused), 2u);
  std::error_code ec;
  EXPECT_FALSE(fs::exists(fs::symlink_status(fifo, ec)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(zero, ec)));

  // The loop goes on: fresh status records, and the next command is applied.
  const auto before = read_status(m);
  ASSERT_TRUE(before);
  ASSERT_TRUE(wait_until([&] {
    auto st = read_status(m);
    return st && st->sequence >= before->sequence + 2;
  })) << core.stderr_text();
  send(m, gui_name(), SetSharing{true});
  ASSERT_TRUE(wait_until([&] {
    auto st = read_status(m);
    return st && st->sharing_enabled;
  })) << core.stderr_text();
  EXPECT_EQ(count_of(core.stderr_text(), refused), 2u);

  ASSERT_TRUE(core.send_signal(SIGINT));
  expect_clean_stop(m, core);
}

TEST(CoreIdentity, RestartWithoutSettingsKeepsTheDeviceId) {
  Machine m;
  ASSERT_FALSE(fs::exists(m.app_data() / "app_config.bin"));
  auto run_once = [&] {
    Process core = m.start_core();
    EXPECT_TRUE(core.wait_for_stderr(kStarted)) << core.stderr_text();
    std::string id;
    EXPECT_TRUE(wait_until([&] {
      auto st = read_status(m);
      if (!st || st->machines.empty()) return false;
      id = st->machines[0].device_id;
      return true;
    }));
    core.send_signal(SIGINT);
    expect_clean_stop(m, core);
    return id;
  };
  std::string first = run_once();
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(run_once(), first);
}

}  // namespace
}  // namespace pondrel::e2e
