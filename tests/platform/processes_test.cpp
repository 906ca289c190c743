// What the system tells about a pid: live processes with their start time,
// and pids whose process has ended (reaped or not).
#include "platform/processes.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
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

  ProcessSeen running = process_seen(child);
  EXPECT_TRUE(running.running);
  ASSERT_TRUE(running.started_unix_ms);
  EXPECT_GE(*running.started_unix_ms, before - kStartTimeSlackMs);
  EXPECT_LE(*running.started_unix_ms, after + kStartTimeSlackMs);

  ProcessSeen self = process_seen(::getpid());
  EXPECT_TRUE(self.running);
  ASSERT_TRUE(self.started_unix_ms);
  EXPECT_LE(*self.started_unix_ms, before + kStartTimeSlackMs);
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

}  // namespace
}  // namespace pondrel::platform
