// A watch may say "maybe" too often but never "no" while a file arrived:
// a command folder poller relies on that to skip its listings.
#include "platform/folder_watch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/temp_dir.hpp"

namespace pondrel::platform {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(FolderWatch, EveryWayAFileArrivesIsSeenOnceAndAQuietFolderIsNot) {
  testing::TempDir dir;
  const fs::path watched = dir.path() / "commands";
  fs::create_directories(watched);
  touch(dir.path() / "outside");
  FolderWatch watch(watched);
  ASSERT_TRUE(watch.watching());
  EXPECT_TRUE(watch.maybe_changed()) << "the first look lists whatever was there before";
  EXPECT_FALSE(watch.maybe_changed());

  struct Arrival {
    const char* how;
    std::function<void()> act;
  };
  const Arrival arrivals[] = {
      {"renamed in from beside it", [&] { fs::rename(dir.path() / "outside", watched / "a.cmd"); }},
      {"written in place", [&] { touch(watched / "b.cmd"); }},
      {"a new folder", [&] { fs::create_directory(watched / "sub"); }},
      {"renamed within", [&] { fs::rename(watched / "b.cmd", watched / "c.cmd"); }},
  };
  for (const auto& a : arrivals) {
    a.act();
    EXPECT_TRUE(watch.maybe_changed()) << a.how;
    EXPECT_FALSE(watch.maybe_changed()) << a.how << ": one arrival is reported once";
  }
  // Taking files out is no reason to look again.
  fs::remove(watched / "a.cmd");
  EXPECT_FALSE(watch.maybe_changed());
}

// While there is no folder to watch the answer is "maybe"; the folder that
// then appears under the path is watched, and nothing of the old one counts.
TEST(FolderWatch, AMissingOrReplacedFolderMeansMaybeUntilOneIsWatchedAgain) {
  testing::TempDir dir;
  const fs::path late = dir.path() / "late";
  FolderWatch missing(late);
  EXPECT_FALSE(missing.watching());
  EXPECT_TRUE(missing.maybe_changed());
  EXPECT_TRUE(missing.maybe_changed());
  fs::create_directories(late);
  EXPECT_TRUE(missing.maybe_changed()) << "the first look at the new folder lists it";
  EXPECT_TRUE(missing.watching());
  EXPECT_FALSE(missing.maybe_changed());
  touch(late / "a.cmd");
  EXPECT_TRUE(missing.maybe_changed());

  touch(dir.path() / "file");
  FolderWatch not_a_folder(dir.path() / "file");
  EXPECT_FALSE(not_a_folder.watching());
  EXPECT_TRUE(not_a_folder.maybe_changed());
  EXPECT_TRUE(not_a_folder.maybe_changed());

  struct Loss {
    const char* how;
    std::function<void(const fs::path&)> act;
  };
  const Loss losses[] = {
      {"moved away", [&](const fs::path& w) { fs::rename(w, dir.path() / "old"); }},
      {"removed", [](const fs::path& w) { fs::remove_all(w); }},
  };
  for (const auto& l : losses) {
    SCOPED_TRACE(l.how);
    fs::remove_all(dir.path() / "old");
    const fs::path watched = dir.path() / "commands";
    fs::create_directories(watched);
    FolderWatch watch(watched);
    EXPECT_TRUE(watch.maybe_changed());
    EXPECT_FALSE(watch.maybe_changed());
    l.act(watched);
    EXPECT_TRUE(watch.maybe_changed());
    EXPECT_FALSE(watch.watching());
    EXPECT_TRUE(watch.maybe_changed()) << "no folder yet";
    // A folder made anew under the old name is watched from its first look.
    fs::create_directories(watched);
    EXPECT_TRUE(watch.maybe_changed());
    EXPECT_TRUE(watch.watching());
    EXPECT_FALSE(watch.maybe_changed());
    if (fs::exists(dir.path() / "old")) {
      touch(dir.path() / "old" / "x.cmd");
      EXPECT_FALSE(watch.maybe_changed()) << "the moved folder is no longer watched";
    }
    touch(watched / "y.cmd");
    EXPECT_TRUE(watch.maybe_changed());
    fs::remove_all(watched);
  }
}

}  // namespace
}  // namespace pondrel::platform
