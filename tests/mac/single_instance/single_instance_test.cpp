#include "mac/single_instance/single_instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::mac::single_instance {
namespace {

namespace fs = std::filesystem;

// What the GUI does to see whether the program runs.
bool probe(const fs::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

int listen_backlog_limit() {
  std::ifstream in("/proc/sys/net/core/somaxconn");
  int n = 0;
  if (in >> n && n > 0) return std::min(n, SOMAXCONN);
  return SOMAXCONN;
}

using ::pondrel::testing::ScopedEnv;

TEST(SingleInstancePath, UsesTheRealUserIdNotTheEnvironment) {
  ScopedEnv uid("UID", "501");
  ScopedEnv tmp("TMPDIR", "/some/tmp");
  EXPECT_EQ(socket_path("core"), fs::path("/some/tmp/pondrel-" + std::to_string(::getuid()) + "-core.sock"));
  EXPECT_EQ(fallback_socket_path(), fs::path("/some/tmp/pondrel-" + std::to_string(::getpid()) + "-fallback.sock"));
  EXPECT_EQ(socket_path_for("/t", 501, "gui"), fs::path("/t/pondrel-501-gui.sock"));
}

TEST(SingleInstanceGuard, SecondAcquireIsRefusedWhileTheFirstHolds) {
  const testing::TempDir dir("pdl-si");
  fs::path path = dir / "pondrel-1-core.sock";
  auto first = acquire_single_instance_at(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path(), path);
  EXPECT_TRUE(fs::is_socket(path));
  EXPECT_FALSE(acquire_single_instance_at(path));
  EXPECT_TRUE(probe(path)) << "the refused newcomer must leave the holder's socket alone";
}

TEST(SingleInstanceGuard, StaleFilesAreReplaced) {
  struct Case {
    const char* name;
    void (*leave_behind)(const fs::path&);
  };
  const Case cases[] = {
      {"socket of an ended holder", [](const fs::path& p) { ASSERT_TRUE(acquire_single_instance_at(p)); }},
      {"plain file", [](const fs::path& p) { std::ofstream(p) << "x"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir("pdl-si");
    fs::path path = dir / "pondrel-1-core.sock";
    c.leave_behind(path);
    ASSERT_TRUE(fs::exists(path));
    auto guard = acquire_single_instance_at(path);
    ASSERT_TRUE(guard);
    EXPECT_TRUE(probe(path));
    guard->remove_socket_file();
    EXPECT_FALSE(fs::exists(path));
  }
}

TEST(SingleInstanceGuard, ProbesBeyondTheBacklogStillFindTheHolder) {
  const testing::TempDir dir("pdl-si");
  fs::path path = dir / "pondrel-1-core.sock";
  auto holder = acquire_single_instance_at(path);
  ASSERT_TRUE(holder);
  // Unanswered, these would fill the listen queue and the next probe would
  // take the live socket for stale.
  int probes = listen_backlog_limit() + 16;
  for (int i = 0; i < probes; ++i) ASSERT_TRUE(probe(path)) << "probe " << i;
  EXPECT_FALSE(acquire_single_instance_at(path));
  EXPECT_TRUE(probe(path));
}

TEST(SingleInstanceGuard, RacingStartersOverAStaleSocketYieldOneHolder) {
  constexpr int kRounds = 25;
  constexpr int kStarters = 6;
  for (int round = 0; round < kRounds; ++round) {
    const testing::TempDir dir("pdl-si");
    fs::path path = dir / "pondrel-1-core.sock";
    ASSERT_TRUE(acquire_single_instance_at(path));  // dropped at once: stale
    std::atomic<int> ready{0};
    std::vector<std::optional<Guard>> got(kStarters);
    std::vector<std::thread> starters;
    for (int i = 0; i < kStarters; ++i) {
      starters.emplace_back([&, i] {
        ++ready;
        while (ready.load() < kStarters) {
        }
        got[i] = acquire_single_instance_at(path);
      });
    }
    for (auto& t : starters) t.join();
    int holders = 0;
    for (const auto& g : got) holders += g.has_value();
    ASSERT_EQ(holders, 1) << "round " << round;
    EXPECT_TRUE(probe(path));
  }
}

// Two instances may share a folder's socket name (one per home, say): the
// answer names the process that listens, and nobody once the holder went.
TEST(SingleInstanceGuard, AnAnswerNamesTheProcessThatHoldsTheSocket) {
  const testing::TempDir dir("pdl-si");
  fs::path path = dir / "pondrel-1-core.sock";
  auto guard = acquire_single_instance_at(path);
  ASSERT_TRUE(guard);
  const Answer held = ask(path);
  EXPECT_TRUE(held.answers);
  EXPECT_EQ(held.holder, ::getpid());
  guard.reset();
  const Answer gone = ask(path);
  EXPECT_FALSE(gone.answers);
  EXPECT_FALSE(gone.holder);
  EXPECT_FALSE(ask(dir / "never.sock").answers);
}

TEST(SingleInstanceGuard, SocketFilesAreTheUsersAloneWhateverTheUmask) {
  const testing::TempDir dir("pdl-si");
  const mode_t old = ::umask(0);
  auto guard = acquire_single_instance_at(dir / "pondrel-1-core.sock");
  // A name the socket address can't hold sends the guard to the fallback.
  auto fallback = acquire_single_instance_at(dir / std::string(200, 'n'));
  ::umask(old);
  ASSERT_TRUE(guard);
  ASSERT_TRUE(fallback);
  for (const auto& name : {std::string("pondrel-1-core.sock"), fallback_socket_path().filename().string()}) {
    struct stat st {};
    ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISSOCK(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
}

TEST(SingleInstanceGuard, UnusablePathsGiveNoGuard) {
  const testing::TempDir dir("pdl-si");
  // Longer than a socket address holds; the fallback beside it is too.
  fs::path deep = dir / std::string(120, 'd');
  fs::create_directories(deep);
  EXPECT_FALSE(acquire_single_instance_at(deep / "pondrel-1-core.sock"));
  EXPECT_FALSE(acquire_single_instance_at(dir / "missing" / "pondrel-1-core.sock"));
}

TEST(SingleInstanceGuard, StaleSocketThatCannotBeRemovedGivesNoGuard) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may delete anything";
  const testing::TempDir dir("pdl-si");
  fs::path folder = dir / "shared";
  fs::create_directories(folder);
  fs::path path = folder / "pondrel-1-core.sock";
  ASSERT_TRUE(acquire_single_instance_at(path));
  ::chmod(folder.c_str(), 0500);
  EXPECT_FALSE(acquire_single_instance_at(path));
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace pondrel::mac::single_instance
