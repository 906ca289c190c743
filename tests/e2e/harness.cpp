#include "e2e/harness.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace pondrel::e2e {

fs::path core_program() {
  // Another build of the core, so one test measures two builds on equal terms.
  if (const char* other = std::getenv("PONDREL_E2E_CORE"); other != nullptr && *other != '\0') return other;
  return fs::path(PONDREL_BINARY_DIR) / "apps" / "pondrel-core" / "pondrel-core";
}
fs::path sim_program() { return fs::path(PONDREL_BINARY_DIR) / "apps" / "pondrel-sim" / "pondrel-sim"; }
fs::path desk_moves_program() { return fs::path(PONDREL_BINARY_DIR) / "tests" / "e2e" / "desk_moves"; }
fs::path standin_tool_root() { return fs::path(PONDREL_SOURCE_DIR) / "standin" / "tools"; }

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

bool wait_for_file(const fs::path& path, std::chrono::milliseconds timeout) {
  return wait_until([&] { return fs::exists(path); }, timeout);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    lines.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

namespace {

ExitStatus decode(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.exited = true;
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
  }
  return s;
}

}  // namespace

Process::Process(pid_t pid, fs::path stdout_file, fs::path stderr_file)
    : pid_(pid), stdout_file_(std::move(stdout_file)), stderr_file_(std::move(stderr_file)) {}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exit_(std::move(other.exit_)),
      stdout_file_(std::move(other.stdout_file_)),
      stderr_file_(std::move(other.stderr_file_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    exit_ = std::move(other.exit_);
    stdout_file_ = std::move(other.stdout_file_);
    stderr_file_ = std::move(other.stderr_file_);
  }
  return *this;
}

Process::~Process() { kill_and_reap(); }

void Process::kill_and_reap() {
  if (pid_ <= 0 || exit_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exit_ = decode(status);
}

bool Process::send_signal(int signal) const { return pid_ > 0 && !exit_ && ::kill(pid_, signal) == 0; }

namespace {

// Whether every thread of the process is in a stop ("T", or "t" when traced).
bool all_threads_stopped(pid_t pid) {
  std::error_code ec;
  fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "task", ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const std::string stat = read_text(it->path() / "stat");
    // The state follows the name, which is in parentheses and may hold any.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;  // the thread just ended
    const char state = stat[close + 2];
    if (state != 'T' && state != 't') return false;
  }
  return true;
}

}  // namespace

bool Process::stop(std::chrono::milliseconds timeout) const {
  return send_signal(SIGSTOP) && wait_until([&] { return all_threads_stopped(pid_); }, timeout);
}

std::optional<ExitStatus> Process::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  wait_until(
      [&] {
        if (exit_) return true;
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) exit_ = decode(status);
        return exit_.has_value();
      },
      timeout);
  return exit_;
}

bool Process::running() { return pid_ > 0 && !wait_exit(0ms); }

std::uintmax_t Process::stderr_size() const {
  std::error_code ec;
  const auto size = fs::file_size(stderr_file_, ec);
  return ec ? 0 : size;
}

bool Process::wait_for_stderr(std::string_view text, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return stderr_text().find(text) != std::string::npos; }, timeout);
}

namespace {

// Whether the process's environment puts its home, temporary folder or
// desk at or below root. False for one that has ended (a zombie has no
// environment left) or that isn't ours to read.
bool runs_below(pid_t pid, const std::string& root) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string entry;
  while (std::getline(in, entry, '\0')) {
    for (std::string_view name : {"HOME=", "TMPDIR=", "PONDREL_SIM_DIR="}) {
      if (!entry.starts_with(name)) continue;
      const std::string_view value = std::string_view(entry).substr(name.size());
      if (value == root || (value.starts_with(root) && value[root.size()] == '/')) return true;
    }
  }
  return false;
}

std::vector<pid_t> processes_below(const fs::path& root) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid != ::getpid() && runs_below(pid, root.string())) found.push_back(pid);
  }
  return found;
}

}  // namespace

Machine::Machine() : root(dir_.path()), uid(::getuid()) {
  home = root / "home";
  tmp = root / "tmp";
  desk = root / "desk";
  bin = root / "bin";
  tools = root / "tools";
  logs = root / "logs";
  for (const auto& d : {home, tmp, desk, bin, tools, logs}) fs::create_directories(d);
  for (const auto& entry : fs::recursive_directory_iterator(standin_tool_root())) {
    fs::path mirror = tools / fs::relative(entry.path(), standin_tool_root());
    if (entry.is_directory()) fs::create_directories(mirror);
    else fs::create_symlink(entry.path(), mirror);
  }
  // The stand-in osascript plays its scripts through pondrel-sim.
  fs::create_symlink(sim_program(), bin / "pondrel-sim");
}

Machine::~Machine() {
  // Until none is left: a process found may have started another just before
  // it was killed.
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  for (auto left = processes_below(root); !left.empty(); left = processes_below(root)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << left.size() << " processes of the machine in " << root << " would not end";
      return;
    }
    for (pid_t pid : left) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(2ms);
  }
}

fs::path Machine::app_data() const { return home / "Library" / "Application Support" / "Pondrel"; }

fs::path Machine::core_socket() const { return tmp / ("pondrel-" + std::to_string(uid) + "-core.sock"); }

void Machine::run_as_ordinary_user() {
  if (::geteuid() != 0) return;
  constexpr uid_t kNobody = 65534;
  auto give = [](const fs::path& p) {
    if (::lchown(p.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown " << p << ": " << std::strerror(errno);
  };
  give(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) give(entry.path());
  // setpriv execs the program in its place, so the pid stays the program's.
  launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  uid = kNobody;
}

std::vector<std::string> Machine::environment(const Env& extra) const {
  Env all;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(entry.substr(0, eq));
    if (name.rfind("PONDREL_", 0) == 0) continue;
    all[name] = std::string(entry.substr(eq + 1));
  }
  const char* path = std::getenv("PATH");
  all["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
  all["HOME"] = home.string();
  all["TMPDIR"] = tmp.string();
  all["PONDREL_SIM_DIR"] = desk.string();
  all["PONDREL_TOOL_ROOT"] = tools.string();
  all["PONDREL_LOG"] = "info";
  all["PONDREL_WORKER_THREADS"] = "2";
  // Cores of parallel tests share the host's loopback LAN: only tests of
  // discovery itself turn it on, each with a share name of its own.
  all["PONDREL_TEST_LAN_DISCOVERY"] = "off";
  for (const auto& [k, v] : env) all[k] = v;
  for (const auto& [k, v] : extra) all[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

Process Machine::start(const fs::path& program, const std::vector<std::string>& args, const Env& extra) {
  int n = ++started_;
  std::string base = std::to_string(n) + "-" + program.filename().string();
  fs::path out_file = logs / (base + ".out");
  fs::path err_file = logs / (base + ".err");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_s = launcher;
  argv_s.push_back(program.string());
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  const std::string& file = argv_s.front();
  std::vector<std::string> env_s = environment(extra);
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
    return Process();
  }
  return Process(pid, out_file, err_file);
}

Process Machine::start_core(const std::vector<std::string>& args, const Env& extra) {
  return start(core_program(), args, extra);
}

RunResult Machine::run(const fs::path& program, const std::vector<std::string>& args, const Env& extra,
                       std::chrono::milliseconds timeout) {
  Process p = start(program, args, extra);
  RunResult r;
  if (!p.started()) return r;
  if (auto status = p.wait_exit(timeout)) {
    r.status = *status;
  } else {
    ADD_FAILURE() << program << " did not end within " << timeout.count() << " ms";
  }
  r.stdout_text = p.stdout_text();
  r.stderr_text = p.stderr_text();
  return r;
}

RunResult Machine::run_core(const std::vector<std::string>& args, const Env& extra) {
  return run(core_program(), args, extra);
}

RunResult Machine::sim(const std::vector<std::string>& args) { return run(sim_program(), args); }

void Machine::write_tool(const std::string& name, std::string_view script) {
  fs::path file = !name.empty() && name.front() == '/' ? tools / name.substr(1) : bin / name;
  fs::remove(file);  // a link to the shared stand-in must not be written through
  write_text(file, script);
  fs::permissions(file, fs::perms::owner_all);
}

bool Machine::copy_text(const std::string& text) {
  const fs::path file = root / "copy.txt";
  write_text(file, text);
  write_tool("copy-file", "#!/bin/sh\nexec \"$1\" copy-text - < \"$2\"\n");
  // A large text takes its time onto the desk's pasteboard (60 MiB: 3 s on
  // a quiet machine, several times that on a busy one): the limit, there
  // to end a copy that hangs, grows with the text.
  const auto limit = kDeadline + std::chrono::seconds(text.size() >> 20);
  RunResult r = run(bin / "copy-file", {sim_program().string(), file.string()}, {},
                    std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  if (r.status.exited && r.status.code == 0) return true;
  ADD_FAILURE() << "copy-text ended with " << r.status.code << ": " << r.stderr_text;
  return false;
}

}  // namespace pondrel::e2e
