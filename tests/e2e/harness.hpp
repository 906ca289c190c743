#pragma once
// End-to-end test kit: simulated machines (each with its own HOME, TMPDIR,
// desk and tool folders) and the real programs started on them. Every
// process started here is killed by its pid when its handle goes away, and
// every machine's folder is removed with it.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

namespace pondrel::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous for a loaded 2-core CI machine; polls make the usual case fast.
inline constexpr std::chrono::milliseconds kDeadline = 15s;

fs::path core_program();        // the built pondrel-core, or PONDREL_E2E_CORE when set
fs::path sim_program();         // the built pondrel-sim
// Feeds moves into the event tap of the desk it runs on: COUNT PERIOD_US DX
// DY, alternating right and left (and down and up).
fs::path desk_moves_program();
fs::path standin_tool_root();   // standin/tools of the source tree

// Polls cond every few milliseconds until it holds or the time is up.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kDeadline);

bool wait_for_file(const fs::path& path, std::chrono::milliseconds timeout = kDeadline);

// Whole file as text; empty when it can't be read.
std::string read_text(const fs::path& path);
void write_text(const fs::path& path, std::string_view text);
std::vector<std::string> lines_of(std::string_view text);

using Env = std::map<std::string, std::string>;

struct ExitStatus {
  bool exited = false;  // false: ended by a signal
  int code = -1;
  int signal = 0;
};

class Process {
 public:
  Process() = default;
  Process(pid_t pid, fs::path stdout_file, fs::path stderr_file);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();  // SIGKILL and reap when still running

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  bool send_signal(int signal) const;
  // SIGSTOP, then waits until every thread has stopped. The signal stops a
  // process's threads one by one, each when it next runs, so under load
  // some go on working for a while after kill returns.
  bool stop(std::chrono::milliseconds timeout = kDeadline) const;
  // Its exit, once it has ended within the time.
  std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout = kDeadline);
  bool running();

  std::string stdout_text() const { return read_text(stdout_file_); }
  std::string stderr_text() const { return read_text(stderr_file_); }
  // Bytes written to standard error so far.
  std::uintmax_t stderr_size() const;
  // Waits until standard error holds the text (a log line, say).
  bool wait_for_stderr(std::string_view text, std::chrono::milliseconds timeout = kDeadline) const;

 private:
  void kill_and_reap();
  pid_t pid_ = -1;
  std::optional<ExitStatus> exit_;
  fs::path stdout_file_, stderr_file_;
};

struct RunResult {
  ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
};

// One simulated machine. When it goes, every process still running on it
// ends before its folder is removed: those started here and those they
// started in turn (a tool a killed core was running), found by their home,
// temporary folder or desk in the machine's folder. Programs started on it
// get its HOME, TMPDIR,
// PONDREL_SIM_DIR, its own tool root (links to the stand-in tools, which a
// test may replace one by one), its bin folder first on PATH (for fakes of
// tools found by name, and pondrel-sim, which the stand-in osascript runs),
// PONDREL_LOG=info, two runtime workers, LAN discovery
// off (PONDREL_TEST_LAN_DISCOVERY=on in env turns it on), and no other
// PONDREL_ variable of the test's own environment.
class Machine {
 private:
  testing::TempDir dir_{"pdl"};

 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  fs::path root, home, tmp, desk, bin, tools, logs;
  Env env;  // added to (and overriding) the defaults for every program
  // Put before every program's argv when set ("ip netns exec <ns>" runs the
  // machine inside a network namespace); the launcher must exec the program
  // in place so the pid stays the program's.
  std::vector<std::string> launcher;

  fs::path app_data() const;  // <home>/Library/Application Support/Pondrel
  fs::path core_socket() const;  // the core's single-instance socket

  // From now on programs run as an ordinary user, so that file permissions
  // apply as they do to one: as the user nobody, owning the machine's
  // folders, when the test runs as root; as the test's own user otherwise.
  void run_as_ordinary_user();
  uid_t uid;  // the user programs run as

  std::vector<std::string> environment(const Env& extra = {}) const;
  // Starts program with args; its standard output and error go to files in
  // logs. A failed start is a test failure and gives a handle with no pid.
  Process start(const fs::path& program, const std::vector<std::string>& args, const Env& extra = {});
  Process start_core(const std::vector<std::string>& args = {}, const Env& extra = {});
  // Runs to completion (killed at the time-out, which is a test failure).
  RunResult run(const fs::path& program, const std::vector<std::string>& args, const Env& extra = {},
                std::chrono::milliseconds timeout = kDeadline);
  RunResult run_core(const std::vector<std::string>& args, const Env& extra = {});
  RunResult sim(const std::vector<std::string>& args);
  // A shell script standing in for a tool: an absolute name ("/bin/launchctl")
  // replaces that tool under the machine's tool root, a plain name ("id")
  // goes to bin, found on PATH before the system's own.
  void write_tool(const std::string& name, std::string_view script);
  // Copies the text on the desk as `pondrel-sim copy-text` does, through a
  // file, so that it may be longer than an argument can be; true when the
  // copy went through (within kDeadline and a second a MiB).
  bool copy_text(const std::string& text);

 private:
  // Numbers the programs' output files; programs may be started on one
  // machine from several threads.
  std::atomic<int> started_{0};
};

}  // namespace pondrel::e2e
