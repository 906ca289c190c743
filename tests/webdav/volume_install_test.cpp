// Installing remote batches on the volume: the server is started and
// mounted once (through the desk's stand-in mount_webdav), entries land in
// its table under safe keys, and the pasteboard gets the top-level items.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "common/channel.hpp"
#include "support/desk_pasteboard.hpp"
#include "support/log_capture.hpp"
#include "support/sim_desk.hpp"
#include "support/temp_dir.hpp"
#include "webdav/volume_install.hpp"

namespace pondrel::webdav {
namespace {

namespace fs = std::filesystem;
using pondrel::testing::LogCapture;
using pondrel::testing::SimDesk;
using pondrel::testing::TempDir;

wire::ClipFileEntry dir_entry(std::uint64_t id, std::string name, std::string rel,
                              std::optional<std::uint64_t> parent = std::nullopt) {
  return {id, wire::ClipFileKind::Directory, parent, std::move(name), std::move(rel), 0, 0};
}
wire::ClipFileEntry file_entry(std::uint64_t id, std::string name, std::string rel, std::optional<std::uint64_t> parent,
                               std::uint64_t size = 3) {
  return {id, wire::ClipFileKind::File, parent, std::move(name), std::move(rel), size, 7};
}

// The context an installer's volume is made with: the desk's tools, mounts
// below the test's folder, short waits.
InstallContext test_install_context(const fs::path& caches, std::chrono::milliseconds deadline) {
  InstallContext ctx = default_install_context();
  ctx.mounts.root = caches / "RemoteClipboard";
  ctx.waits = {deadline, std::chrono::milliseconds(20), std::chrono::milliseconds(200), std::chrono::milliseconds(20)};
  return ctx;
}

struct Installer {
  explicit Installer(std::chrono::milliseconds mount_deadline = std::chrono::milliseconds(3000))
      : ctx(test_install_context(caches.path(), mount_deadline)) {}
  ~Installer() { volume.unmount(ctx.mounts); }

  SimDesk desk;
  TempDir caches{"webdav-install"};
  InstallContext ctx;
  VolumeLinks links{std::make_shared<clipboard::IdMaker>(os_random()),
                    std::make_shared<clipboard_engine::ExactStreamReceivers>(),
                    std::make_shared<clipboard::TransferProgressSlot>(),
                    std::make_shared<clipboard_engine::PasteboardInstalls>(), std::make_shared<input::PasteIntent>()};
  WebDavVolume volume{links, ctx};
  std::pair<channel::Sender<clipboard_engine::Outgoing>, channel::Receiver<clipboard_engine::Outgoing>> peer =
      channel::make_channel<clipboard_engine::Outgoing>(8);

  Result<void> install(std::uint64_t batch, const std::vector<wire::ClipFileEntry>& entries) {
    return volume.install(batch, entries, false, peer.first);
  }
  std::vector<std::string> keys() {
    auto [lock, record] = volume.lock_mounts();
    std::vector<std::string> out;
    if (!record) return out;
    std::lock_guard table(record->table->mutex);
    for (const auto& [k, e] : record->table->entries) out.push_back(k);
    return out;
  }
  std::optional<ServerRecord> record() {
    auto [lock, r] = volume.lock_mounts();
    return r;
  }
  std::vector<std::string> pasted_urls() { return ctx.pasteboard()->urls(); }
};

TEST(WebDavInstall, AFolderBatchIsRegisteredUnderSafeKeysAndOnlyItsTopGoesToThePasteboard) {
  Installer in;
  const std::vector<wire::ClipFileEntry> entries = {
      dir_entry(1, "docs", "docs"),
      file_entry(2, "a:b.txt", "docs/a:b.txt", 1),
      file_entry(3, "..", "docs/../..", 1),
      file_entry(4, "loose", "", std::nullopt),
  };
  LogCapture log;
  ASSERT_TRUE(in.install(0xab, entries)) << log.text();
  const std::string hex = "00000000000000ab";
  const auto keys = in.keys();
  EXPECT_EQ(keys, (std::vector<std::string>{hex + "/docs", hex + "/docs/a_b.txt", hex + "/docs/clipboard-file/clipboard-file", hex + "/loose"}))
      << log.text();
  for (const auto& k : keys) EXPECT_EQ(k.find("/../"), std::string::npos);
  const auto record = in.record();
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->mount_path.filename().string().starts_with("run-"));
  EXPECT_EQ(in.pasted_urls(), (std::vector<std::string>{
                                  platform::file_url_for_path((record->mount_path / hex / "docs").string()),
                                  platform::file_url_for_path((record->mount_path / hex / "loose").string())}));
  EXPECT_EQ(in.links.installs->file_batch.load(), 0xabu);
  EXPECT_EQ(in.links.installs->change_count.load(), static_cast<std::uint32_t>(in.ctx.pasteboard()->change_count()));
  {
    // A read of any entry registers its stream and shows its progress
    // where the engine looks.
    std::lock_guard lock(record->table->mutex);
    for (const auto& [key, e] : record->table->entries) {
      EXPECT_EQ(e->receivers, in.links.receivers) << key;
      EXPECT_EQ(e->progress, in.links.progress) << key;
    }
  }
  // The secret stays out of the log, and the mount URL carries it.
  EXPECT_EQ(log.text().find(record->server->secret()), std::string::npos);
  EXPECT_NE(in.desk.read("mount_webdav.log").find(record->server->url()), std::string::npos);
  EXPECT_EQ(record->server->secret().size(), 32u);

  // A second batch reuses the server and its mount; the first one's
  // entries go, except while one of its files is being read.
  {
    std::lock_guard lock(record->table->mutex);
    record->table->entries.at(hex + "/docs/a_b.txt")->active_requests = 1;
  }
  ASSERT_TRUE(in.install(0xcd, {file_entry(9, "new.txt", "new.txt", std::nullopt)}));
  {
    // One paste opens every file of its own batch and none of another.
    std::lock_guard lock(record->table->mutex);
    const auto& t = record->table->entries;
    EXPECT_EQ(t.at(hex + "/docs/a_b.txt")->batch_authorized_until_ms, t.at(hex + "/loose")->batch_authorized_until_ms);
    EXPECT_NE(t.at(hex + "/loose")->batch_authorized_until_ms, t.at("00000000000000cd/new.txt")->batch_authorized_until_ms);
  }
  EXPECT_EQ(in.record()->port, record->port);
  EXPECT_EQ(in.keys(), (std::vector<std::string>{hex + "/docs", hex + "/docs/a_b.txt", hex + "/docs/clipboard-file/clipboard-file",
                                                 hex + "/loose", "00000000000000cd/new.txt"}));
  const auto mounts_run = in.desk.read("mount_webdav.log");
  EXPECT_EQ(std::count(mounts_run.begin(), mounts_run.end(), '\n'), 1);
  {
    std::lock_guard lock(record->table->mutex);
    record->table->entries.at(hex + "/docs/a_b.txt")->active_requests = 0;
  }
  ASSERT_TRUE(in.install(0xef, {file_entry(10, "x", "x", std::nullopt)}));
  EXPECT_EQ(in.keys(), (std::vector<std::string>{"00000000000000ef/x"}));

  // The core's stop: the volume goes, and its last batch is no longer the
  // core's own to recognise.
  in.volume.unmount(in.ctx.mounts);
  EXPECT_FALSE(in.record());
  EXPECT_FALSE(fs::exists(record->mount_path));
  EXPECT_EQ(in.links.installs->file_batch.load(), 0u);
}

// A copy the user made since this machine last looked at the pasteboard (or
// wrote it) stays there: the batch is registered on the volume, but its
// files do not replace the copy. Once the copy was looked at, they do.
TEST(WebDavInstall, ACopyThatWasNotLookedAtStaysOnThePasteboard) {
  Installer in;
  ASSERT_TRUE(in.install(0xab, {file_entry(2, "a.txt", "a.txt", std::nullopt)}));
  ASSERT_TRUE(pondrel::testing::copy_text_on_desk("mine"));
  const auto copied = in.ctx.pasteboard()->change_count();
  ASSERT_TRUE(in.install(0xcd, {file_entry(3, "b.txt", "b.txt", std::nullopt)}));
  EXPECT_EQ(in.ctx.pasteboard()->change_count(), copied);
  EXPECT_TRUE(in.pasted_urls().empty());
  EXPECT_EQ(in.links.installs->file_batch.load(), 0xabu);

  auto& look = in.links.installs->last_look;
  look.looked(look.now(), static_cast<std::uint32_t>(copied));
  ASSERT_TRUE(in.install(0xef, {file_entry(4, "c.txt", "c.txt", std::nullopt)}));
  EXPECT_EQ(in.pasted_urls().size(), 1u);
  EXPECT_EQ(in.links.installs->file_batch.load(), 0xefu);
}

// Peers' names that the sanitizer makes equal, or that differ only in case,
// keep a path each within their folder, the first in the batch its own
// name; a folder's entries follow the folder's path.
TEST(WebDavVolumePaths, NamesThatWouldMeetKeepAPathEach) {
  const std::vector<wire::ClipFileEntry> entries = {
      file_entry(1, "a?b", "a?b", std::nullopt),
      file_entry(2, "a_b", "a_b", std::nullopt),
      file_entry(3, "A_B", "A_B", std::nullopt),
      file_entry(4, "r:1.txt", "r:1.txt", std::nullopt),
      file_entry(5, "r_1.txt", "r_1.txt", std::nullopt),
      file_entry(11, "f.txt", "d:x/f.txt", 10),  // listed before its folder
      dir_entry(10, "d:x", "d:x"),
      dir_entry(20, "d_x", "d_x"),
      file_entry(21, "f.txt", "d_x/f.txt", 20),
      file_entry(22, "f?.txt", "d_x/f?.txt", 20),
      file_entry(23, "f_.txt", "d_x/f_.txt", 20),
  };
  EXPECT_EQ(volume_relative_paths(entries), (std::vector<std::string>{
                                                "a_b", "a_b (1)", "A_B (2)", "r_1.txt", "r_1 (1).txt",
                                                "d_x/f.txt", "d_x", "d_x (1)", "d_x (1)/f.txt", "d_x (1)/f_.txt",
                                                "d_x (1)/f_ (1).txt"}));
}

TEST(WebDavInstall, TwoNamesThatSanitiseToOneAreBothRegisteredAndPasted) {
  Installer in;
  ASSERT_TRUE(in.install(0xab, {file_entry(1, "a?b", "a?b", std::nullopt), file_entry(2, "a_b", "a_b", std::nullopt)}));
  const std::string hex = "00000000000000ab";
  EXPECT_EQ(in.keys(), (std::vector<std::string>{hex + "/a_b", hex + "/a_b (1)"}));
  const auto record = in.record();
  ASSERT_TRUE(record);
  {
    std::lock_guard lock(record->table->mutex);
    const auto& second = record->table->entries.at(hex + "/a_b (1)");
    EXPECT_EQ(second->id, 2u);
    EXPECT_EQ(second->display_name, "a_b (1)");
    EXPECT_EQ(record->table->entries.at(hex + "/a_b")->id, 1u);
  }
  EXPECT_EQ(in.pasted_urls(), (std::vector<std::string>{
                                  platform::file_url_for_path((record->mount_path / hex / "a_b").string()),
                                  platform::file_url_for_path((record->mount_path / hex / "a_b (1)").string())}));
}

TEST(WebDavInstall, ALostMountIsMountedAgainOnANewFolder) {
  Installer in;
  ASSERT_TRUE(in.install(1, {file_entry(1, "f", "f", std::nullopt)}));
  const auto first = in.record();
  in.desk.write("webdav_mounts.tsv", "");
  LogCapture log;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a new folder name
  ASSERT_TRUE(in.install(2, {file_entry(2, "g", "g", std::nullopt)})) << log.text();
  EXPECT_EQ(log.count("existing WebDAV clipboard mount is inactive; recreating mount=" + first->mount_path.string()), 1u)
      << log.text();
  EXPECT_NE(in.record()->mount_path, first->mount_path);
  EXPECT_FALSE(fs::exists(first->mount_path));
}

// The mount's time limit ends a tool that hangs; a tool that ends by
// itself is given the time a busy machine takes to start it (a limit of
// 0.3 s there once cut a failing tool short, as if it hung).
TEST(WebDavInstall, MountWebdavThatHangsOrNeverMountsFails) {
  const struct {
    const char* mode;
    std::chrono::milliseconds limit;
    std::string_view error;
  } cases[] = {
      {"hang", std::chrono::milliseconds(300), "mount_webdav timed out"},
      {"no-mount", std::chrono::seconds(30), "mount_webdav exited successfully but mount point is not active"},
      {"fail", std::chrono::seconds(30), "mount_webdav failed with status exit status: 1"},
  };
  for (const auto& c : cases) {
    Installer in(c.limit);
    setenv("PONDREL_FAKE_MOUNT_WEBDAV_MODE", c.mode, 1);
    const auto began = std::chrono::steady_clock::now();
    auto r = in.install(1, {file_entry(1, "f", "f", std::nullopt)});
    unsetenv("PONDREL_FAKE_MOUNT_WEBDAV_MODE");
    ASSERT_FALSE(r) << c.mode;
    EXPECT_EQ(r.error().text, c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - began, c.limit + std::chrono::seconds(3)) << c.mode;
    EXPECT_FALSE(in.record()) << c.mode;
  }
}

}  // namespace
}  // namespace pondrel::webdav
