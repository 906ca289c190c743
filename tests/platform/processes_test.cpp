// What the system tells about a pid: live processes with their start time,
// and pids whose process has ended (reaped or not).
#include "platform/processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace pondrel::platform {
namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(ProcessSeen, LiveProcessesWithTheirStartAndEndedOnesAsGone) {
  const std::int64_t before = now_ms();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::int64_t after = now_ms();

  // Told to within its precision, never after the fork: fine enough to
  // tell a process from one that ended just before it started.
  ProcessSeen running = process_seen(child);
  EXPECT_TRUE(running.running);
  ASSERT_TRUE(running.started_unix_ms);
  EXPECT_GE(*running.started_unix_ms, before - kProcessStartPrecisionMs);
  EXPECT_LE(*running.started_unix_ms, after);

  ProcessSeen self = process_seen(::getpid());
  EXPECT_TRUE(self.running);
  ASSERT_TRUE(self.started_unix_ms);
  EXPECT_LE(*self.started_unix_ms, before);
  EXPECT_EQ(process_parent(child), ::getpid());
  EXPECT_EQ(process_parent(::getpid()), ::getppid());

  // Ended but not yet reaped: the pid is still held, by nothing that writes.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(process_seen(child).running);

  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(process_seen(child).running);
  EXPECT_FALSE(process_seen(0).running);
  EXPECT_FALSE(process_seen(-1).running);
  EXPECT_FALSE(process_parent(child));
}

// The environment a process started with tells, for instance, the home it
// runs with; what it sets later in itself does not show.
TEST(ProcessStartEnvironment, OneVariableAsTheProcessWasStartedWithIt) {
  int started[2];
  ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("600"), nullptr};
    char* envp[] = {const_cast<char*>("HOMEX=no"), const_cast<char*>("HOME=/homes/desk a"),
                    const_cast<char*>("EMPTY="), const_cast<char*>("PLAIN"), nullptr};
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }
  ::close(started[1]);
  // The pipe closes for the reader when the child's exec has happened.
  char byte = 0;
  EXPECT_EQ(::read(started[0], &byte, 1), 0);
  ::close(started[0]);

  struct Case {
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"HOME", "/homes/desk a"}, {"HOMEX", "no"}, {"EMPTY", ""}, {"HOM", std::nullopt},
      {"PLAIN", std::nullopt},   {"PATH", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(process_start_environment_value(child, c.name), c.value) << c.name;

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(process_start_environment_value(child, "HOME"), std::nullopt);
  EXPECT_EQ(process_start_environment_value(0, "HOME"), std::nullopt);

  ::setenv("PONDREL_SET_LATER", "x", 1);
  EXPECT_EQ(process_start_environment_value(::getpid(), "PONDREL_SET_LATER"), std::nullopt);
  ::unsetenv("PONDREL_SET_LATER");
}

}  // namespace
}  // namespace pondrel::platform
