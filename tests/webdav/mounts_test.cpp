// Mount bookkeeping: reading the mount table, pruning leftover folders,
// unmounting politely then by force, and the desk's stand-in tools.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/log_capture.hpp"
#include "support/sim_desk.hpp"
#include "support/temp_dir.hpp"
#include "webdav/mount_table.hpp"
#include "webdav/mounts.hpp"

namespace pondrel::webdav {
namespace {

namespace fs = std::filesystem;
using pondrel::testing::LogCapture;
using pondrel::testing::SimDesk;
using pondrel::testing::TempDir;

constexpr std::string_view kTable =
    "/dev/disk3s1s1 on / (apfs, sealed, local, read-only, journaled)\n"
    "http://127.0.0.1:5/x/ on /c/RemoteClipboard/run-1-23 (webdav, nodev, noexec, nosuid, mounted by me)\n"
    "http://127.0.0.1:6/y/ on /elsewhere/RemoteClipboard/run-9-9 (webdav, nodev)\n"
    "http://127.0.0.1:7/z/ on /c/RemoteClipboard/run-2-2 (webdav)\n"
    "http://127.0.0.1:8/w/ on /c/link/run-3-3 (webdav)\n"
    "garbage on /c/RemoteClipboard/run-4-4 without options\n";

TEST(WebDavMountTable, MatchesWholeMountPointsOnly) {
  const struct {
    std::string_view folder;
    bool mounted;
  } cases[] = {
      {"/c/RemoteClipboard/run-1-23", true},
      {"/c/RemoteClipboard/run-1-23/", true},
      {"/c/RemoteClipboard/run-1-2", false},
      {"/c/RemoteClipboard/run-1-234", false},
      {"/c/RemoteClipboard", false},
      {"/c/RemoteClipboard/run-4-4", false},
      {"/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(mount_table_has(kTable, c.folder), c.mounted) << c.folder;
  // Lines below the root that name "RemoteClipboard", in table order.
  EXPECT_EQ(clipboard_mounts_below(kTable, "/c/RemoteClipboard"),
            (std::vector<fs::path>{"/c/RemoteClipboard/run-1-23", "/c/RemoteClipboard/run-2-2"}));
  EXPECT_TRUE(path_within("/a/b/c", "/a/b"));
  EXPECT_FALSE(path_within("/a/bc", "/a/b"));
}

struct CacheRoot {
  TempDir dir{"webdav-cache"};
  fs::path root = dir.path() / "RemoteClipboard";
  std::vector<std::vector<std::string>> calls;
  std::map<std::string, int> status;  // by tool
  std::string mount_text;
  std::optional<fs::path> other_device;  // a folder that lies on another file system
  MountContext ctx;
  CacheRoot() {
    fs::create_directories(root);
    ctx.root = root;
    ctx.run = [this](const std::vector<std::string>& argv) -> Result<platform::ToolOutput> {
      calls.push_back(argv);
      platform::ToolOutput out;
      out.exit_status = status.count(argv[0]) ? status[argv[0]] : 0;
      if (argv[0] == "/sbin/mount") out.stdout_text = mount_text;
      return out;
    };
    ctx.device_of = [this](const fs::path& p) -> std::optional<dev_t> {
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(p, ec))) return std::nullopt;
      return other_device && p.lexically_normal() == other_device->lexically_normal() ? 2 : 1;
    };
  }
  void folder(const std::string& name) {
    fs::create_directories(root / name / "inner");
    std::ofstream(root / name / "inner" / "f") << "x";
  }
};

TEST(WebDavMounts, PruneRemovesOnlyMountFoldersAndNeverCrossesIntoAVolume) {
  CacheRoot c;
  for (const auto* name : {"12345", "backup", "run", "run-7-1", "run-8-1", "run-9-1"}) c.folder(name);
  TempDir target("webdav-link-target");
  std::ofstream(target.path() / "kept") << "k";
  fs::create_directory_symlink(target.path(), c.root / "run-1-2");
  // A volume still mounted inside an old folder: its files stay.
  fs::create_directories(c.root / "run-9-1" / "volume");
  std::ofstream(c.root / "run-9-1" / "volume" / "remote.txt") << "remote";
  c.other_device = c.root / "run-9-1" / "volume";

  prune_webdav_cache_dirs(c.root / "run-8-1", c.ctx);
  EXPECT_FALSE(fs::exists(c.root / "12345"));
  EXPECT_FALSE(fs::exists(c.root / "run-7-1"));
  EXPECT_TRUE(fs::exists(c.root / "backup"));
  EXPECT_TRUE(fs::exists(c.root / "run"));
  EXPECT_TRUE(fs::exists(c.root / "run-8-1" / "inner" / "f")) << "the kept folder";
  EXPECT_FALSE(fs::exists(fs::symlink_status(c.root / "run-1-2")));
  EXPECT_TRUE(fs::exists(target.path() / "kept")) << "a link's target is not followed";
  EXPECT_TRUE(fs::exists(c.root / "run-9-1" / "volume" / "remote.txt"));
  EXPECT_FALSE(fs::exists(c.root / "run-9-1" / "inner"));

  // A mount folder that is itself a mount point is not touched at all.
  c.folder("run-5-5");
  c.other_device = c.root / "run-5-5";
  remove_webdav_mount_dir(c.root / "run-5-5", c.ctx);
  EXPECT_TRUE(fs::exists(c.root / "run-5-5" / "inner" / "f"));
  // Nothing outside the cache root, whatever its name.
  TempDir outside("webdav-outside");
  fs::create_directories(outside.path() / "run-1-1");
  remove_webdav_mount_dir(outside.path() / "run-1-1", c.ctx);
  EXPECT_TRUE(fs::exists(outside.path() / "run-1-1"));
}

TEST(WebDavMounts, UnmountTriesPolitelyThenByForce) {
  const struct {
    int umount, diskutil;
    std::size_t calls;
    std::string_view info, warn;
  } cases[] = {
      {0, 0, 1, "unmounted WebDAV clipboard volume mount=", ""},
      {1, 0, 2, "force-unmounted WebDAV clipboard volume mount=", ""},
      {1, 1, 2, "", "failed to unmount WebDAV clipboard volume mount=/v/run-1-1 status=exit status: 1"},
  };
  for (const auto& k : cases) {
    CacheRoot c;
    c.status["/sbin/umount"] = k.umount;
    c.status["/usr/sbin/diskutil"] = k.diskutil;
    LogCapture log;
    unmount_webdav_volume("/v/run-1-1", c.ctx);
    ASSERT_EQ(c.calls.size(), k.calls);
    EXPECT_EQ(c.calls[0], (std::vector<std::string>{"/sbin/umount", "/v/run-1-1"}));
    if (k.calls == 2) {
      EXPECT_EQ(c.calls[1], (std::vector<std::string>{"/usr/sbin/diskutil", "unmount", "force", "/v/run-1-1"}));
    }
    if (!k.info.empty()) {
      EXPECT_EQ(log.count(std::string(k.info)), 1u) << log.text();
    }
    if (!k.warn.empty()) {
      EXPECT_EQ(log.count(std::string(k.warn)), 1u) << log.text();
    }
    EXPECT_EQ(log.count("WARN"), k.warn.empty() ? 0u : 1u) << log.text();
  }
}

TEST(WebDavMounts, StandInToolsMountListAndUnmountLeftovers) {
  SimDesk desk;
  CacheRoot c;
  c.ctx.run = platform::default_tool_runner();
  // Two leftovers of an earlier run, as the stand-in mount table shows them.
  for (const auto* name : {"run-1-2", "run-1-23"}) {
    c.folder(name);
    std::ofstream(desk / "webdav_mounts.tsv", std::ios::app)
        << "http://127.0.0.1:1/old/\t" << (c.root / name).string() << "\n";
  }
  c.folder("99");
  EXPECT_TRUE(is_mount_active(c.root / "run-1-2", c.ctx));
  EXPECT_FALSE(is_mount_active(c.root / "run-1", c.ctx));
  EXPECT_EQ(list_webdav_clipboard_mounts(c.ctx), (std::vector<fs::path>{c.root / "run-1-2", c.root / "run-1-23"}));
  // A busy volume is forced off.
  setenv("PONDREL_FAKE_UMOUNT_STATUS", "16", 1);
  LogCapture log;
  unmount_stale_webdav_volumes(c.ctx);
  unsetenv("PONDREL_FAKE_UMOUNT_STATUS");
  EXPECT_EQ(log.count("unmounting stale WebDAV clipboard volume mount="), 2u) << log.text();
  EXPECT_EQ(log.count("force-unmounted WebDAV clipboard volume"), 2u) << log.text();
  EXPECT_EQ(desk.read("webdav_mounts.tsv"), "");
  EXPECT_TRUE(fs::is_empty(c.root));
}

}  // namespace
}  // namespace pondrel::webdav
