#pragma once
// Part of a test run as an ordinary user, so that file permissions apply as
// they do to one (root reads a file of mode 000 and writes into a read-only
// folder). The part runs in a child process; when the test runs as root, as
// in CI, the child first becomes the user nobody. Its failed expectations
// print as usual and fail the test through the child's exit status.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace pondrel::testing {

inline constexpr uid_t kOrdinaryUid = 65534;
inline constexpr gid_t kOrdinaryGid = 65534;

// Hands a folder and all in it to the user the child runs as (root only).
inline void give_to_ordinary_user(const std::filesystem::path& folder) {
  if (::geteuid() != 0) return;
  ASSERT_EQ(::lchown(folder.c_str(), kOrdinaryUid, kOrdinaryGid), 0) << folder;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    ASSERT_EQ(::lchown(entry.path().c_str(), kOrdinaryUid, kOrdinaryGid), 0) << entry.path();
}

// Runs body as an ordinary user in a child process; true when the child
// ended normally with no failed expectation.
inline bool as_ordinary_user(const std::function<void()>& body) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryGid) != 0 || ::setuid(kOrdinaryUid) != 0)) {
      std::fprintf(stderr, "cannot become an ordinary user\n");
      ::_exit(2);
    }
    body();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace pondrel::testing
