#include "platform/tools.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <system_error>
#include <thread>

extern char** environ;

namespace pondrel::platform {

std::filesystem::path resolve_tool(const std::string& program) {
  const char* root = std::getenv("PONDREL_TOOL_ROOT");
  if (!program.empty() && program.front() == '/' && root != nullptr && root[0] != '\0')
    return std::filesystem::path(std::string(root) + program);
  return program;
}

namespace {
struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};
}  // namespace

Result<ToolOutput> run_tool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                            std::optional<std::size_t> max_stdout) {
  if (argv.empty()) return fail(ErrorKind::InvalidInput, "empty command");
  std::string path = resolve_tool(argv[0]).string();
  Pipe out, err;
  if (::pipe2(out.fds, O_CLOEXEC) != 0 || ::pipe2(err.fds, O_CLOEXEC) != 0)
    return unexpected(errno_error(errno, "pipe"));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = path.find('/') != std::string::npos
               ? ::posix_spawn(&pid, path.c_str(), &actions, &attr, args.data(), environ)
               : ::posix_spawnp(&pid, path.c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return unexpected(errno_error(rc, "run " + path));
  ::close(out.fds[1]);
  out.fds[1] = -1;
  ::close(err.fds[1]);
  err.fds[1] = -1;

  ToolOutput result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.stdout_text, &result.stderr_text};
  int open_count = 2;
  bool timed_out = false;
  bool too_long = false;
  char buf[8192];
  while (open_count > 0 && !too_long) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
        if (i == 0 && max_stdout && result.stdout_text.size() > *max_stdout) too_long = true;
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  if (timed_out || too_long) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return fail(ErrorKind::TimedOut, "timed out running " + path);
  if (too_long)
    return fail(ErrorKind::InvalidData, "output of " + path + " exceeds " + std::to_string(*max_stdout) + " bytes");
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

ToolRunner default_tool_runner() {
  return [](const std::vector<std::string>& argv) { return run_tool(argv); };
}

Result<long> spawn_detached(const std::filesystem::path& path, const std::vector<std::string>& argv,
                            const std::string& thread_name) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return unexpected(errno_error(rc, "run " + path.string()));
  try {
    std::thread([pid, thread_name] {
      ::pthread_setname_np(::pthread_self(), thread_name.substr(0, 15).c_str());
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& e) {
    return fail(ErrorKind::Other, e.what());
  }
  return static_cast<long>(pid);
}

std::string exit_status_text(const ToolOutput& output) {
  if (output.term_signal == 0) return "exit status: " + std::to_string(output.exit_status);
  std::string text = "signal: " + std::to_string(output.term_signal);
  if (const char* name = ::sigabbrev_np(output.term_signal)) text += std::string(" (SIG") + name + ")";
  return text;
}

}  // namespace pondrel::platform
