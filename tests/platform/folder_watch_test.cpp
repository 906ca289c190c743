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

TEST(FolderWatch, AMissingOrReplacedFolderMeansMaybeForGood) {
  testing::TempDir dir;
  FolderWatch missing(dir.path() / "absent");
  EXPECT_FALSE(missing.watching());
  EXPECT_TRUE(missing.maybe_changed());
  EXPECT_TRUE(missing.maybe_changed());

  touch(dir.path() / "file");
  FolderWatch not_a_folder(dir.path() / "file");
  EXPECT_TRUE(not_a_folder.maybe_changed());
  EXPECT_TRUE(not_a_folder.maybe_changed());

  const fs::path watched = dir.path() / "commands";
  fs::create_directories(watched);
  FolderWatch watch(watched);
  EXPECT_TRUE(watch.maybe_changed());
  // A folder made anew under the old name is not the one watched.
  fs::rename(watched, dir.path() / "old");
  fs::create_directories(watched);
  EXPECT_TRUE(watch.maybe_changed());
  EXPECT_FALSE(watch.watching());
  EXPECT_TRUE(watch.maybe_changed());
}

}  // namespace
}  // namespace pondrel::platform
