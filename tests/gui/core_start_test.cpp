// ensure_core_running against real pondrel-core processes. Each case runs in
// a PID namespace of its own (the test re-runs itself under `unshare --pid
// --fork --mount-proc`), so the cores it lists, asks to exit or stops can
// only be its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string_view>
#include <thread>

#include "common/paths.hpp"
#include "config/layout_file.hpp"
#include "core_ipc/ipc_files.hpp"
#include "gui/core_health.hpp"
#include "gui/layout_drag.hpp"
#include "gui/recording_view.hpp"
#include "gui/status_thread.hpp"
#include "mac/machine/processes.hpp"
#include "screen_layout/geometry.hpp"
#include "screen_layout/identity.hpp"
#include "support/sim_desk.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

extern char** environ;

namespace pondrel::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kInside = "PONDREL_GUI_TEST_IN_NAMESPACE";

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

enum class Where { Inside, Done, NotPermitted, SkippedInside };

// Runs the calling test again inside a new PID namespace and reports its
// outcome; Inside when the caller is already there and should do the work.
Where inside_own_pid_namespace() {
  if (std::getenv(kInside) != nullptr) return Where::Inside;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::string self = fs::read_symlink("/proc/self/exe").string();
  fs::path out = fs::temp_directory_path() / ("pondrel-gui-ns-" + std::to_string(::getpid()) + "-" + info->name());
  std::vector<std::string> argv = {"unshare", "--pid", "--fork", "--mount-proc", self, filter};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  ::setenv(kInside, "1", 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, "unshare", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::unsetenv(kInside);
  if (rc != 0) {
    ADD_FAILURE() << "cannot run unshare: " << std::strerror(rc);
    return Where::Done;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::string text = read_all(out);
  fs::remove(out);
  if (text.find("unshare failed") != std::string::npos || text.find("unshare: ") == 0) {
    std::printf("skipped: a PID namespace is not permitted here: %s\n", text.c_str());
    return Where::NotPermitted;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  if (text.find("[  SKIPPED ] 1 test") != std::string::npos) {
    std::printf("%s", text.c_str());
    return Where::SkippedInside;
  }
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
  return Where::Done;
}

// CI sets PONDREL_REQUIRE_GUI_TESTS=1: there a missing PID namespace fails
// the test rather than skipping it, as it does the GUI's end-to-end tests.
bool gui_tests_required() {
  const char* v = std::getenv("PONDREL_REQUIRE_GUI_TESTS");
  return v != nullptr && std::string_view(v) == "1";
}

#define RUN_IN_OWN_PID_NAMESPACE()                                                                \
  if (Where where = inside_own_pid_namespace(); where != Where::Inside) {                        \
    if (where == Where::NotPermitted && gui_tests_required())                                    \
      FAIL() << "a PID namespace is not permitted here, and PONDREL_REQUIRE_GUI_TESTS=1";       \
    if (where == Where::NotPermitted) GTEST_SKIP() << "a PID namespace is not permitted here";   \
    if (where == Where::SkippedInside) GTEST_SKIP() << "skipped in its namespace (see output)"; \
    return;                                                                                       \
  }

// One user's machine for the cores started here: its own HOME, TMPDIR and
// desk, and a GUI folder holding pondrel-core.
class CoreStart : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kInside) == nullptr) return;
    dir_.emplace("pondrel-gui-core");
    root_ = dir_->path();
    for (const char* d : {"home", "tmp", "desk", "gui"}) fs::create_directories(root_ / d);
    fs::create_symlink(fs::path(PONDREL_BINARY_DIR) / "apps/pondrel-core/pondrel-core", root_ / "gui/pondrel-core");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::setenv("PONDREL_SIM_DIR", (root_ / "desk").c_str(), 1);
    ::setenv("PONDREL_TOOL_ROOT", pondrel::testing::standin_tool_root().c_str(), 1);
    ::setenv("PONDREL_LOG", "info", 1);
    ::setenv("PONDREL_WORKER_THREADS", "2", 1);
    ::setenv("PONDREL_TEST_LAN_DISCOVERY", "off", 1);
    ::setenv("PONDREL_TEST_LISTEN_PORTS", std::to_string(30000 + (::getppid() % 300) * 20).c_str(), 1);
    // The cores inherit this process's standard error: keep their logs.
    int fd = ::open((root_ / "cores.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    saved_stderr_ = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
    ctx_.gui_executable = root_ / "gui/Pondrel";
  }
  void TearDown() override {
    if (root_.empty()) return;
    for (const CoreProcess& p : list_core_processes()) ::kill(static_cast<pid_t>(p.pid), SIGKILL);
    ::dup2(saved_stderr_, 2);
    dir_.reset();
  }
  bool healthy() const { return core_socket_alive() && core_status_fresh(system_clock()); }
  std::string cores_log() const { return read_all(root_ / "cores.log"); }

  std::optional<pondrel::testing::TempDir> dir_;
  fs::path root_;
  int saved_stderr_ = -1;
  CoreStartContext ctx_;
};

TEST_F(CoreStart, NoneRunningIsStartedAndThenLeftRunning) {
  RUN_IN_OWN_PID_NAMESPACE();
  // A command a gone core left would stop the new one; one written for the
  // new core must reach it.
  const fs::path dir = core_ipc::core_commands_dir();
  fs::create_directories(dir);
  std::ofstream(dir / "1000000000000-1.cmd", std::ios::binary).write("\x03\0\0\0", 4);
  ctx_.keep_commands_from_ms = system_clock().unix_millis();
  ASSERT_TRUE(core_ipc::send_core_command(core_ipc::UpdateSettings{"kept-share", ""}));

  auto first = ensure_core_running(ctx_);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(*first, CoreStartOutcome::Spawned);
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return healthy(); }, 15s)) << cores_log();
  EXPECT_TRUE(pondrel::testing::wait_until(
      [&] { return cores_log().find("settings updated share_name_configured=true") != std::string::npos; }, 15s))
      << cores_log();
  auto second = ensure_core_running(ctx_);
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(*second, CoreStartOutcome::AlreadyRunning);
  EXPECT_EQ(list_core_processes().size(), 1u);
  EXPECT_EQ(cores_log().find("shutdown requested"), std::string::npos);
}

TEST_F(CoreStart, AStaleStatusGetsTheCoreRestarted) {
  RUN_IN_OWN_PID_NAMESPACE();
  ASSERT_TRUE(ensure_core_running(ctx_));
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return healthy(); }, 15s)) << cores_log();
  auto before = list_core_processes();
  ASSERT_EQ(before.size(), 1u);
  // Seen from a clock 10 s ahead, the core's status is older than 5 s.
  ManualClock later(system_clock().unix_millis() + 10'000);
  ctx_.clock = &later;
  auto again = ensure_core_running(ctx_);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(*again, CoreStartOutcome::Spawned);
  EXPECT_NE(cores_log().find("shutdown requested"), std::string::npos);
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return healthy(); }, 15s)) << cores_log();
  auto after = list_core_processes();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0].pid, before[0].pid);
}

// A core starting one of its tools: until the child's exec it carries the
// core's name and image. Here a shell under the core's name forks a
// subshell that never execs; only the shell counts as a core.
TEST_F(CoreStart, ACoresChildIsNoSecondCore) {
  RUN_IN_OWN_PID_NAMESPACE();
  fs::create_directories(root_ / "forking");
  const std::string prog = (root_ / "forking/pondrel-core").string();
  fs::copy_file("/bin/sh", prog);
  std::vector<std::string> argv = {prog, "-c", "( while :; do sleep 1; done ) & wait"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // a group of its own, stopped as one
  pid_t core = -1;
  ASSERT_EQ(::posix_spawn(&core, prog.c_str(), nullptr, &attr, args.data(), environ), 0);
  posix_spawnattr_destroy(&attr);
  EXPECT_TRUE(
      pondrel::testing::wait_until([&] { return mac::machine::own_processes_named("pondrel-core").size() == 2; }));
  const auto listed = list_core_processes();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].pid, core);
  ::kill(-core, SIGKILL);
  ::waitpid(core, nullptr, 0);
}

TEST_F(CoreStart, AnotherUsersProcessOfTheSameNameIsLeftAlone) {
  RUN_IN_OWN_PID_NAMESPACE();
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  fs::create_directories(root_ / "other");
  fs::copy_file("/bin/sleep", root_ / "other/pondrel-core");
  fs::permissions(root_, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
  fs::permissions(root_ / "other", fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
  std::string prog = (root_ / "other/pondrel-core").string();
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", prog, "60"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t foreign = -1;
  ASSERT_EQ(::posix_spawn(&foreign, argv[0].c_str(), nullptr, nullptr, args.data(), environ), 0);
  ASSERT_TRUE(pondrel::testing::wait_until([&] {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(foreign) + "/exe", ec) == fs::path(prog);
  }));

  auto r = ensure_core_running(ctx_);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r, CoreStartOutcome::Spawned);
  EXPECT_EQ(::waitpid(foreign, nullptr, WNOHANG), 0) << "the other user's process was stopped";
  EXPECT_EQ(cores_log().find("shutdown requested"), std::string::npos);
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return healthy(); }, 15s)) << cores_log();
  ::kill(foreign, SIGKILL);
  ::waitpid(foreign, nullptr, 0);
}

TEST_F(CoreStart, TwoGuisStartingAtOnceLeaveOneCore) {
  RUN_IN_OWN_PID_NAMESPACE();
  std::atomic<int> ok{0};
  std::thread a([&] { ok += ensure_core_running(ctx_).has_value(); });
  std::thread b([&] { ok += ensure_core_running(ctx_).has_value(); });
  a.join();
  b.join();
  EXPECT_EQ(ok.load(), 2);
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return healthy(); }, 15s)) << cores_log();
  // A second core, if one started, meets the first one's guard and ends.
  EXPECT_TRUE(pondrel::testing::wait_until([&] { return list_core_processes().size() == 1; }, 15s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(list_core_processes().size(), 1u);
}

TEST_F(CoreStart, CommandsOfFourThreadsAtOnceAreAllAppliedInOrderPerThread) {
  RUN_IN_OWN_PID_NAMESPACE();
  ASSERT_TRUE(ensure_core_running(ctx_));
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return healthy(); }, 15s)) << cores_log();
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i)
        ASSERT_TRUE(core_ipc::send_core_command(
            core_ipc::SetInputDeviceShared{"t" + std::to_string(t), std::to_string(i), i % 2 == 0}));
    });
  }
  for (auto& th : threads) th.join();
  const std::regex line(R"(input sharing change owner=(t\d) input=(\d+) shared=)");
  std::map<std::string, std::vector<int>> seen;
  auto count = [&] {
    seen.clear();
    std::string log = cores_log();
    int n = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it, ++n)
      seen[(*it)[1]].push_back(std::stoi((*it)[2]));
    return n;
  };
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return count() >= kThreads * kEach; }, 120s)) << count();
  for (int t = 0; t < kThreads; ++t) {
    const auto& got = seen["t" + std::to_string(t)];
    ASSERT_EQ(got.size(), std::size_t(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(got[i], i) << "thread " << t;
  }
}

// A drag committed in the GUI reaches a real core: the core takes the
// settled layout in, keeps it in screen_layout.bin and shows it in its
// status file.
TEST_F(CoreStart, ACommittedDragReachesTheCoresStatus) {
  RUN_IN_OWN_PID_NAMESPACE();
  ASSERT_TRUE(ensure_core_running(ctx_));
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return healthy(); }, 15s)) << cores_log();
  std::optional<core_ipc::CoreStatus> status;
  ASSERT_TRUE(pondrel::testing::wait_until([&] { return (status = read_core_status()).has_value(); }, 15s));
  const screen_layout::ScreenNode* local = screen_layout::find_local_node(status->layout.screens);
  ASSERT_NE(local, nullptr);
  const screen_layout::Rect l = screen_layout::logical_rect(*local);
  // A peer's screen of the local screen's size, dropped well off to its right.
  screen_layout::ScreenNode peer = *local;
  peer.id = screen_layout::ScreenNodeId::peer(SocketAddr::v4(127, 0, 0, 1, 9));
  peer.device_id = "dev-dragged";
  peer.label = "Dragged";
  peer.x = l.x + 3 * l.w;
  peer.y = l.y + 10;
  GuiState gui;
  gui.status = *status;
  gui.status->layout.screens.push_back(peer);
  SharedGuiState state(std::move(gui));
  testing::RecordingView view;
  CoreLine core;
  LayoutEditorDeps deps;
  deps.view = &view;
  deps.state = &state;
  deps.core = &core;
  deps.local_ip = [] { return std::string("127.0.0.1"); };
  tile_drag_started(deps, "device:dev-dragged");
  tile_drag_finished(deps, "device:dev-dragged", 0, 0);

  auto placed = [](const screen_layout::ScreenLayout& layout) -> std::optional<std::pair<int, int>> {
    for (const auto& n : layout.screens)
      if (n.device_id == "dev-dragged") return std::pair(n.x, n.y);
    return std::nullopt;
  };
  const std::pair<int, int> expected(l.x + l.w, l.y);
  EXPECT_EQ(placed(state.lock()->status->layout), expected);
  EXPECT_TRUE(pondrel::testing::wait_until(
      [&] {
        auto now = read_core_status();
        return now && placed(now->layout) == expected;
      },
      15s))
      << cores_log();
  auto stored = config::load_screen_layout(paths::screen_layout_path());
  ASSERT_TRUE(stored);
  EXPECT_EQ(placed(*stored), expected);
}

}  // namespace
}  // namespace pondrel::gui
