// pondrel-sim gui: what a shell gets written into the core's command folder
// (found from HOME, as the core finds it), and what it reads back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/clock.hpp"
#include "core_ipc/ipc_files.hpp"
#include "mac/single_instance/single_instance.hpp"
#include "platform/processes.hpp"
#include "screen_layout/compact.hpp"
#include "screen_layout/identity.hpp"
#include "screen_layout/stamps.hpp"
#include "screen_layout/wide_geometry.hpp"
#include "sim_cli/cli.hpp"
#include "sim_cli/core_presence.hpp"
#include "sim_cli/gui_heartbeats.hpp"
#include "sim_cli/layout_place.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::sim_cli {
namespace {

namespace fs = std::filesystem;
using namespace core_ipc;
using screen_layout::ScreenNode;
using screen_layout::ScreenNodeId;

// What a running core leaves for its GUI in its home and temporary folder:
// its status file, stamped as written now, and its single-instance socket,
// held while this lives. stop() ends it as the core ends: the file goes,
// then the socket stops answering (its file stays).
class RunningCore {
 public:
  explicit RunningCore(CoreStatus status = {}) {
    status.updated_at_ms = unix_time_ms(system_clock());
    EXPECT_TRUE(write_core_status_file(core_status_path(), status));
    guard_ = mac::single_instance::acquire_single_instance("core");
    EXPECT_TRUE(guard_);
  }
  void stop() {
    fs::remove(core_status_path());
    guard_.reset();
  }

 private:
  std::optional<mac::single_instance::Guard> guard_;
};

// The core's socket in this TMPDIR, held by a process of its own started
// with the HOME given (core_socket_holder): the system tells of it what it
// tells of a core started with that HOME, as soon as the core has started.
// stop() closes its input, and the socket stops answering as it ends.
class SocketHolder {
 public:
  explicit SocketHolder(const fs::path& home) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipes";
      return;
    }
    std::string program = PONDREL_CORE_SOCKET_HOLDER;
    std::string home_var = "HOME=" + home.string();
    std::string tmp_var = "TMPDIR=" + std::string(std::getenv("TMPDIR"));
    char* argv[] = {program.data(), nullptr};
    char* envp[] = {home_var.data(), tmp_var.data(), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0) ::_exit(127);
      ::execve(argv[0], argv, envp);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    std::string said;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') said += c;
    ::close(out[0]);
    EXPECT_EQ(said, "held") << "the holder did not take the socket";
  }
  ~SocketHolder() { stop(); }
  SocketHolder(const SocketHolder&) = delete;
  SocketHolder& operator=(const SocketHolder&) = delete;

  void stop() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// HOME and TMPDIR of the test's own, so the core's files and socket found
// are the test's.
class SimGui : public ::testing::Test {
 protected:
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

  // Every path under HOME.
  std::set<fs::path> home_tree() const {
    std::set<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(home_.path())) paths.insert(entry.path());
    return paths;
  }

  const ::pondrel::testing::TempDir home_{"pondrel-gui"}, tmp_{"pondrel-gui-tmp"}, scratch_{"pondrel-gui-run"},
      other_home_{"pondrel-gui-other"};
  const ::pondrel::testing::ScopedEnv home_env_{"HOME", home_.string()}, tmp_env_{"TMPDIR", tmp_.string()};
  const fs::path commands_ = home_ / "Library" / "Application Support" / "Pondrel" / "ipc" / "commands";
};

struct Case {
  std::vector<std::string> args;
  int exit;
  std::optional<CoreCommand> written;  // none: nothing is written
  std::string stdin_text = {};
};

TEST_F(SimGui, VerbsWriteTheCommandTheyNameAndRefuseBadArguments) {
  RunningCore core;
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

TEST_F(SimGui, LayoutPlaceDropsOneScreenOfTheCoresLayoutAndHandsItBack) {
  // Without a running core there is no layout to start from.
  EXPECT_EQ(run_cli({"gui", "layout", "place", "dev-b", "1920", "0"}), 1);
  EXPECT_TRUE(take_commands().empty());

  auto status = two_screen_status();
  RunningCore core(status);
  // By device id or by the peer's address. Dropped 40 above the local
  // screen's top, B snaps flush beside it, as in the editor, stamped as the
  // user's placement; every other field is the core's.
  for (const std::string which : {"dev-b", "127.0.0.1:24020"}) {
    ASSERT_EQ(run_cli({"gui", "layout", "place", which, "1920", "-40"}), 0) << which;
    auto written = take_commands();
    ASSERT_EQ(written.size(), 1u);
    const auto* applied = std::get_if<ApplyLayout>(&written[0]);
    ASSERT_NE(applied, nullptr);
    ASSERT_EQ(applied->layout.screens.size(), 2u);
    const ScreenNode& b = applied->layout.screens[1];
    EXPECT_GT(b.geometry_version, 7u) << which;
    EXPECT_EQ(b.geometry_source_id, screen_layout::local_stamp_source(status.layout)) << which;
    auto expected = status.layout;
    expected.screens[1].x = 1920;
    expected.screens[1].y = 0;
    expected.screens[1].geometry_version = b.geometry_version;
    expected.screens[1].geometry_source_id = b.geometry_source_id;
    EXPECT_TRUE(applied->layout == expected) << which;
  }
  ASSERT_EQ(run_cli({"gui", "layout", "place", "local", "-1920", "0"}), 0);
  auto written = take_commands();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(std::get<ApplyLayout>(written[0]).layout.screens[0].x, -1920);

  EXPECT_EQ(run_cli({"gui", "layout", "place", "dev-c", "0", "0"}), 1);
  EXPECT_TRUE(take_commands().empty());
  // A spot where the screen would run off the layout plane: refused, and
  // nothing is handed to the core.
  EXPECT_EQ(run_cli({"gui", "layout", "place", "local", "2147483547", "0"}), 1);
  EXPECT_TRUE(take_commands().empty());
}

// The verb's layout step is the layout editor's drop. A's layout holds C
// above B above A, and B is dropped on the free spot right of A: B stays
// there through the compaction the core runs on the layout, and C, left
// hanging above nothing, comes down onto A. Merely moved there, B left C
// hanging loose, and the compaction placed every peer again, B below A.
TEST(LayoutPlaceStep, DropsTheScreenAsTheEditorDoesSoTheCoresCompactionKeepsItThere) {
  auto screen = [](ScreenNodeId id, std::string device, std::int32_t y) {
    return ScreenNode{.id = std::move(id), .device_id = device, .label = device, .online = true, .enabled = true,
                      .y = y, .width = 1920, .height = 1080};
  };
  const ScreenNodeId b = ScreenNodeId::peer(SocketAddr::v4(127, 0, 0, 1, 24020));
  const ScreenNodeId c = ScreenNodeId::peer(SocketAddr::v4(127, 0, 0, 1, 24030));
  screen_layout::ScreenLayout stacked;
  stacked.screens = {screen(ScreenNodeId::local(), "dev-a", 0), screen(b, "dev-b", -1080), screen(c, "dev-c", -2160)};
  for (const std::string which : {"dev-b", "127.0.0.1:24020"}) {
    ManualClock clock(1'700'000'000'000);
    screen_layout::ScreenLayout layout = stacked;
    ASSERT_TRUE(place_screen(layout, which, 1920, 0, clock)) << which;
    screen_layout::compact_screen_layout(layout, clock);
    auto at = [&](const ScreenNodeId& id) {
      const ScreenNode* n = screen_layout::find_screen_node(layout.screens, id);
      return n != nullptr ? std::pair(n->x, n->y) : std::pair(-1, -1);
    };
    EXPECT_EQ(at(ScreenNodeId::local()), std::pair(0, 0)) << which;
    EXPECT_EQ(at(b), std::pair(1920, 0)) << which;
    EXPECT_EQ(at(c), std::pair(0, -1080)) << which;
  }
  // A name the layout lacks: an error naming it, and nothing moves.
  screen_layout::ScreenLayout layout = stacked;
  const auto placed = place_screen(layout, "dev-x", 1920, 0);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(placed.error().text, "the layout has no screen dev-x");
  EXPECT_TRUE(layout == stacked);
}

// The drop takes a spot only where the whole screen, at its logical size,
// lies on the i32 layout plane, up to its last coordinate; a spot beyond is
// refused with the reason and leaves the layout as it was. Taken, the issue's
// spot left the local screen hanging past the plane's end, where the
// settle never moves it.
TEST(LayoutPlaceStep, TakesOnlySpotsWhereTheScreenFitsOnTheLayoutPlane) {
  constexpr std::int32_t kEnd = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kStart = std::numeric_limits<std::int32_t>::min();
  screen_layout::ScreenLayout desk;
  desk.screens = {
      ScreenNode{.id = ScreenNodeId::local(), .device_id = "dev-a", .label = "A", .online = true, .enabled = true,
                 .geometry_version = 5, .width = 1920, .height = 1080},
      // 3840 x 2160 pixels at twice the scale: 1920 x 1080 on the plane.
      ScreenNode{.id = ScreenNodeId::peer(SocketAddr::v4(127, 0, 0, 1, 24020)), .device_id = "dev-b", .label = "B",
                 .online = true, .enabled = true, .geometry_version = 5, .x = 1920, .width = 3840, .height = 2160,
                 .scale_milli = 2000}};
  struct Case {
    const char* which;
    std::int32_t x, y;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"local", kEnd - 1919, 0, true},  {"local", kEnd - 1918, 0, false},
      {"local", 0, kEnd - 1079, true},  {"local", 0, kEnd - 1078, false},
      {"local", kStart, kStart, true},  {"local", kEnd, kEnd, false},
      {"local", 2147483547, 0, false},  {"dev-b", kEnd - 1919, 0, true},
      {"dev-b", kEnd - 1918, 0, false}, {"dev-b", 0, kEnd - 1078, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.which) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    ManualClock clock(1'700'000'000'000);
    screen_layout::ScreenLayout layout = desk;
    const Result<void> placed = place_screen(layout, c.which, c.x, c.y, clock);
    if (!c.taken) {
      ASSERT_FALSE(placed);
      EXPECT_EQ(placed.error().kind, ErrorKind::InvalidInput);
      EXPECT_NE(placed.error().text.find("would run off the layout plane"), std::string::npos) << placed.error().text;
      EXPECT_TRUE(layout == desk);
      continue;
    }
    ASSERT_TRUE(placed) << placed.error().text;
    if (std::string(c.which) == "local") {
      EXPECT_EQ(std::pair(layout.screens[0].x, layout.screens[0].y), std::pair(c.x, c.y));
    }
    for (const ScreenNode& n : layout.screens) EXPECT_TRUE(screen_layout::fits_on_plane(screen_layout::box_of(n)));
    EXPECT_FALSE(screen_layout::layout_needs_compaction(layout));
  }

  screen_layout::ScreenLayout layout = desk;
  const Result<void> placed = place_screen(layout, "local", 2147483547, 0);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().text,
            "a 1920x1080 screen at (2147483547, 0) would run off the layout plane, whose coordinates end at "
            "2147483647; it fits at x up to 2147481728 and y up to 2147482568");
}

// --repeat: a beat, then one after each pause, all of one session, until
// the pause ends them; nothing is left to come after the last pause.
TEST_F(SimGui, RepeatedHeartbeatsKeepOneSessionUntilThePauseEndsThem) {
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<std::size_t> beats_before_pause;
  RunningCore core;
  const int status = repeat_heartbeats(
      "s-2",
      [&](std::chrono::milliseconds period) {
        pauses.push_back(period);
        beats_before_pause.push_back(take_commands().size());
        return pauses.size() < 3;
      },
      [] { return why_no_core(system_clock()); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, kHeartbeatPeriod));
  EXPECT_EQ(beats_before_pause, (std::vector<std::size_t>{1, 1, 1}));
  EXPECT_TRUE(take_commands().empty());
}

// The core stops while the beats go on: the next beat is not written (no
// core would take it), the beats end with status 1, and they say why.
TEST_F(SimGui, RepeatedHeartbeatsEndSayingSoOnceTheCoreHasGone) {
  RunningCore core;
  int pauses = 0;
  std::ostringstream errors;
  auto* old = std::cerr.rdbuf(errors.rdbuf());
  const int status = repeat_heartbeats(
      "s-3",
      [&](std::chrono::milliseconds) {
        if (++pauses == 2) core.stop();
        return pauses < 5;
      },
      [] { return why_no_core(system_clock()); });
  std::cerr.rdbuf(old);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(take_commands().size(), 2u);
  const std::string said = errors.str();
  EXPECT_TRUE(said.starts_with("pondrel-sim: gui: the heartbeats end: no core runs with HOME=" + home_.string() +
                               ": there is no status file at " + core_status_path().string()))
      << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

// Whether a core runs with this HOME is told by what the core leaves: its
// socket, held from its start by a process that runs with this HOME, and
// its status file, restamped every second and removed when it stops (the
// socket may be elsewhere, and a busy core late with its stamp). A socket
// in this TMPDIR held by a core of another home tells of no core here. A
// verb that finds no core fails with status 1 and writes nothing.
TEST_F(SimGui, VerbsSpeakOnlyToACoreThatRunsWithTheirHome) {
  enum class StatusFile { None, Fresh, MinuteOld, MinuteAhead, Unreadable };
  enum class Socket { None, ThisHome, OtherHome };
  struct Place {
    const char* what;
    StatusFile status;
    Socket socket;
    bool core;
    std::string said = "";
  };
  const std::string other = "runs with HOME=" + other_home_.string();
  const Place places[] = {
      {"a core just started, its status not written yet", StatusFile::None, Socket::ThisHome, true},
      {"a fresh status, the socket in another temporary folder", StatusFile::Fresh, Socket::None, true},
      {"a status a minute old from a busy core whose socket answers", StatusFile::MinuteOld, Socket::ThisHome, true},
      {"a status not (yet) a core's, its core started", StatusFile::Unreadable, Socket::ThisHome, true},
      {"nothing, though a core of another home holds the socket", StatusFile::None, Socket::OtherHome, false, other},
      {"a status a minute old, a core of another home holding the socket", StatusFile::MinuteOld,
       Socket::OtherHome, false, other},
      {"nothing at all", StatusFile::None, Socket::None, false, "there is no status file at"},
      {"a status a minute old that a killed core left", StatusFile::MinuteOld, Socket::None, false,
       " s ago and nothing answers at"},
      {"a status stamped a minute ahead, nothing answering", StatusFile::MinuteAhead, Socket::None, false,
       " s ahead of this clock"},
      {"a status that does not read as a core's, nothing answering", StatusFile::Unreadable, Socket::None, false,
       "does not read as a core's"},
  };
  const auto sharing_on = [](std::string& errors) {
    std::ostringstream said;
    auto* old = std::cerr.rdbuf(said.rdbuf());
    const int exit = run_cli({"gui", "sharing", "on"});
    std::cerr.rdbuf(old);
    errors = said.str();
    return exit;
  };
  constexpr std::int64_t kMinute = 60'000;
  for (const Place& place : places) {
    SCOPED_TRACE(place.what);
    std::optional<SocketHolder> socket;
    if (place.socket == Socket::ThisHome) socket.emplace(home_);
    if (place.socket == Socket::OtherHome) socket.emplace(other_home_);
    const std::int64_t now = system_clock().unix_millis();
    CoreStatus status;
    switch (place.status) {
      case StatusFile::None:
        break;
      case StatusFile::Fresh:
      case StatusFile::MinuteOld:
      case StatusFile::MinuteAhead: {
        const std::int64_t from_now = place.status == StatusFile::Fresh       ? 0
                                      : place.status == StatusFile::MinuteOld ? -kMinute
                                                                              : kMinute;
        status.updated_at_ms = static_cast<record::u128>(now + from_now);
        ASSERT_TRUE(write_core_status_file(core_status_path(), status));
        break;
      }
      case StatusFile::Unreadable:
        std::ofstream(core_status_path()) << "not a status";
        break;
    }
    std::string errors;
    const int exit = sharing_on(errors);
    const auto written = take_commands();
    if (place.core) {
      EXPECT_EQ(exit, 0) << errors;
      ASSERT_EQ(written.size(), 1u);
      EXPECT_TRUE(written[0] == CoreCommand{SetSharing{true}});
    } else {
      EXPECT_EQ(exit, 1);
      EXPECT_TRUE(written.empty());
      EXPECT_NE(errors.find("no core runs with HOME=" + home_.string()), std::string::npos) << errors;
      EXPECT_NE(errors.find(place.said), std::string::npos) << errors;
    }
    fs::remove(core_status_path());
  }
}

// A status as a core that has just started writes it: stamped after its
// start by more than the precision to which the system tells a start (a
// core's first status comes some 300 ms after it starts).
CoreStatus stamped_as_its_own(CoreStatus status) {
  status.updated_at_ms = unix_time_ms(system_clock()) + platform::kProcessStartPrecisionMs;
  return status;
}

// A verb that reads the core's status (gui status, gui layout place) sent
// to a core that has started but not yet written its first one waits for
// it, also when a killed core's status is still there: stamped before this
// core started, it tells of that one (its port, its layout). The verb ends,
// saying why, when the core goes meanwhile or writes none in time, and at
// once where no core runs.
TEST_F(SimGui, VerbsThatReadTheStatusWaitForAStartingCoresFirst) {
  const CoreStatus written = two_screen_status();
  CoreStatus killed_cores;
  killed_cores.listen_port = 24001;
  struct Case {
    const char* what;
    bool core;
    bool killed_core_left_its_status;  // just before this core started
    std::function<bool(int pause, SocketHolder&)> at_pause;  // false ends the wait
    int pauses;
    std::optional<std::string> said;  // none: the status is read
  };
  const auto first_status_at_pause_2 = [&](int pause, SocketHolder&) {
    if (pause == 2) {
      EXPECT_TRUE(write_core_status_file(core_status_path(), stamped_as_its_own(written)));
    }
    return true;
  };
  const Case cases[] = {
      {"the first status comes during the wait", true, false, first_status_at_pause_2, 2, std::nullopt},
      {"a killed core's status is there until the first status comes", true, true, first_status_at_pause_2, 2,
       std::nullopt},
      {"the core goes while waited for", true, false,
       [](int pause, SocketHolder& core) {
         if (pause == 3) core.stop();
         return true;
       },
       3, "no core runs with HOME=" + home_.string() + ": there is no status file at"},
      {"the core writes none in time", true, false, [](int, SocketHolder&) { return true; }, kFirstStatusLooks,
       "wrote no status at " + core_status_path().string() + " in 10 s"},
      {"the core writes none in time, a killed core's status there", true, true,
       [](int, SocketHolder&) { return true; }, kFirstStatusLooks,
       "wrote no status at " + core_status_path().string() + " in 10 s"},
      {"no core runs", false, false, [](int, SocketHolder&) { return true; }, 0,
       "no core runs with HOME=" + home_.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.killed_core_left_its_status) {
      killed_cores.updated_at_ms = unix_time_ms(system_clock());
      ASSERT_TRUE(write_core_status_file(core_status_path(), killed_cores));
    }
    SocketHolder core(c.core ? home_ : other_home_);
    int pauses = 0;
    auto status = running_core_status(system_clock(), [&](std::chrono::milliseconds period) {
      EXPECT_EQ(period, kStatusLookEvery);
      return c.at_pause(++pauses, core);
    });
    EXPECT_EQ(pauses, c.pauses);
    if (!c.said) {
      ASSERT_TRUE(status) << status.error().text;
      EXPECT_EQ(status->listen_port, written.listen_port);
      EXPECT_TRUE(status->layout == written.layout);
    } else {
      ASSERT_FALSE(status);
      EXPECT_NE(status.error().text.find(*c.said), std::string::npos) << status.error().text;
    }
    fs::remove(core_status_path());
  }
}

// One run of the real program.
struct ProgramRun {
  bool exited = false;  // false: it was still running when it was stopped
  int status = -1;
  std::string errors;
};

// pondrel-sim with args, reading standard input from `input`; a run that
// has not ended after kHangSeconds is ended by the alarm and did not exit.
ProgramRun run_pondrel_sim(const std::vector<std::string>& args, const fs::path& input, const fs::path& errors) {
  constexpr unsigned kHangSeconds = 30;
  std::vector<std::string> words{(fs::path(PONDREL_BINARY_DIR) / "apps" / "pondrel-sim" / "pondrel-sim").string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in < 0 || err < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    ::alarm(kHangSeconds);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ProgramRun run;
  int wait_status = 0;
  if (pid < 0 || ::waitpid(pid, &wait_status, 0) != pid) return run;
  run.exited = WIFEXITED(wait_status);
  if (run.exited) run.status = WEXITSTATUS(wait_status);
  std::ifstream in(errors);
  run.errors.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

// A new user's shell: no desk named, a home with no core, or one whose core
// was killed. Every gui verb says there is no core, in one line, and fails
// at once; nothing is written under HOME (the share password least of all),
// and the repeated heartbeats do not run on.
TEST_F(SimGui, EveryVerbWithoutACoreSaysSoAndWritesNothingUnderHome) {
  const ::pondrel::testing::ScopedEnv no_desk("PONDREL_SIM_DIR", std::nullopt);
  const fs::path password = scratch_ / "password", errors = scratch_ / "errors";
  std::ofstream(password) << "s3cret\n";
  const std::vector<std::vector<std::string>> verbs = {
      {"gui", "heartbeat"},
      {"gui", "heartbeat", "--repeat"},
      {"gui", "heartbeat", "s-1", "--repeat"},
      {"gui", "settings", "--share", "x", "--password-file", "-"},
      {"gui", "settings", "--share", "x", "--password-file", password.string()},
      {"gui", "sharing", "on"},
      {"gui", "sharing", "off"},
      {"gui", "connect", "127.0.0.1:9"},
      {"gui", "layout", "place", "local", "0", "0"},
      {"gui", "status"},
  };
  struct Home {
    const char* what;
    const char* said;
    std::function<void()> make;
  };
  std::optional<SocketHolder> other_core;
  const Home homes[] = {
      {"a home no core ever ran with", "there is no status file at", [] {}},
      {"a home whose core was killed a minute ago", "the core that wrote it has gone",
       [] {
         CoreStatus left;
         left.updated_at_ms = unix_time_ms(system_clock()) - 60'000;
         ASSERT_TRUE(write_core_status_file(core_status_path(), left));
         // Its socket's file stays, with nobody listening.
         ASSERT_TRUE(mac::single_instance::acquire_single_instance("core"));
       }},
      {"a home whose temporary folder holds the socket of a core of another home",
       "the core answering at", [&] { other_core.emplace(other_home_); }},
  };
  for (const Home& home : homes) {
    SCOPED_TRACE(home.what);
    home.make();
    const auto before = home_tree();
    for (const auto& args : verbs) {
      std::string line;
      for (const auto& a : args) line += a + " ";
      const ProgramRun run = run_pondrel_sim(args, password, errors);
      ASSERT_TRUE(run.exited) << line << "ran on";
      EXPECT_EQ(run.status, 1) << line;
      EXPECT_TRUE(run.errors.starts_with("pondrel-sim: no core runs with HOME=" + home_.string() + ": "))
          << line << run.errors;
      EXPECT_NE(run.errors.find(home.said), std::string::npos) << line << run.errors;
      EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << line << run.errors;
      EXPECT_EQ(home_tree(), before) << line;
    }
  }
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
  RunningCore core(two_screen_status());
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
