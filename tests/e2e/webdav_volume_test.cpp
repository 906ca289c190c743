// Files copied on one desk and pasted on another through the receiving
// core's WebDAV volume: the desk reads the mounted volume with real
// requests to the core's server, which fetches the bytes from the
// offering core only once the user pastes.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "e2e/paste_peers.hpp"

namespace pondrel::e2e {
namespace {

struct VolumePeers : PastePeers {
  explicit VolumePeers(const Env& b_env = {}) : PastePeers("volume-b", "Volume Share", b_env) {}
};

TEST(WebDavVolume, AFolderTreeCopiedOnAIsPastedOnBByteIdentical) {
  VolumePeers p;
  const auto folder = p.a.m.root / "report";
  fs::create_directories(folder / "figures" / "deep");
  std::string data;
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) data.push_back(static_cast<char>((i * 131 + i / 4093) & 0xFF));
  std::ofstream(folder / "data.bin", std::ios::binary) << data;
  std::ofstream(folder / "figures" / "one plot.png", std::ios::binary) << "not really a png";
  std::ofstream(folder / "figures" / "deep" / "ünïcode ✓.txt") << "deep";
  std::ofstream(folder / "empty", std::ios::binary);
  ASSERT_TRUE(p.copy_on_a({folder})) << p.b.log();
  EXPECT_NE(p.mount_table().find("RemoteClipboard/run-"), std::string::npos);
  // B knows the file URLs on its pasteboard for its own install.
  EXPECT_EQ(p.b.count("[clip:offer] published file promise"), 0u) << p.b.log();

  const auto dest = p.b.m.root / "dest";
  fs::create_directories(dest);
  const auto pasted = p.b.m.sim({"paste-files", dest.string()});
  ASSERT_EQ(pasted.status.code, 0) << pasted.stderr_text << p.b.log();
  expect_tree_copied(folder, dest / "report");
  EXPECT_GE(p.b.count("GET paste intent accepted"), 3u) << p.b.log();
  EXPECT_EQ(p.b.count("reason=no_paste_intent"), 0u);
  // A core that is stopped unmounts its own volume.
  EXPECT_TRUE(p.b.stop());
  EXPECT_EQ(p.b.count("unmounting current WebDAV clipboard volume mount="), 1u) << p.b.log();
  EXPECT_EQ(p.mount_table(), "");
}

// "a?b" is "a_b" once made safe: both files reach the paste, the later one
// under the next free name, each with its own bytes.
TEST(WebDavVolume, TwoNamesThatSanitiseToOneArePastedAsTwoFiles) {
  VolumePeers p;
  const auto src = p.a.m.root / "src";
  fs::create_directories(src);
  std::ofstream(src / "a?b", std::ios::binary) << "question";
  std::ofstream(src / "a_b", std::ios::binary) << "underscore";
  ASSERT_TRUE(p.copy_on_a({src / "a?b", src / "a_b"})) << p.b.log();
  const auto dest = p.paste_on_b("dest");
  EXPECT_EQ(read_text(dest / "a_b"), "question");
  EXPECT_EQ(read_text(dest / "a_b (1)"), "underscore");
  EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 2);
}

TEST(WebDavVolume, AGetBeforeAnyPasteIntentIsHeldThenLocked) {
  VolumePeers p;
  const auto file = p.a.m.root / "early.txt";
  std::ofstream(file) << "not yet";
  ASSERT_TRUE(p.copy_on_a({file})) << p.b.log();
  const auto mount = p.mount_table().substr(p.mount_table().find('\t') + 1);
  const fs::path volume = mount.substr(0, mount.find('\n'));
  // Listing the volume needs no paste: the batch folder comes from the server.
  auto listing = p.b.m.sim({"volume", "ls", volume.string()});
  ASSERT_EQ(listing.status.code, 0) << listing.stderr_text;
  const auto batch = listing.stdout_text.substr(0, listing.stdout_text.find('/'));
  const auto began = std::chrono::steady_clock::now();
  auto read = p.b.m.sim({"volume", "cat", (volume / batch / "early.txt").string()});
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_NE(read.status.code, 0);
  EXPECT_NE(read.stderr_text.find("answered 423"), std::string::npos) << read.stderr_text;
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_EQ(p.b.count("refused early GET"), 1u) << p.b.log();
  EXPECT_EQ(p.a.count("send_start"), 0u) << "the peer was asked for the file";
}

TEST(WebDavVolume, StoppingTheOfferingCoreDuringAGetLeavesNoPartialFile) {
  VolumePeers p(Env{{"PONDREL_TEST_WEBDAV_READ_IDLE_MS", "500"}});
  const auto file = p.a.m.root / "huge.bin";
  { std::ofstream(file, std::ios::binary); }
  fs::resize_file(file, 1ull << 30);  // sparse: made at once, read as zeros
  ASSERT_TRUE(p.copy_on_a({file})) << p.b.log();
  const auto dest = p.b.m.root / "dest";
  fs::create_directories(dest);
  auto paste = p.b.m.start(sim_program(), {"paste-files", dest.string()});
  ASSERT_TRUE(p.b.p.wait_for_stderr("first_returned_to_webdavfs")) << p.b.log();
  p.a.stop();
  const auto ended = paste.wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(ended) << p.b.log();
  EXPECT_NE(ended->code, 0);
  EXPECT_TRUE(fs::is_empty(dest)) << "a partial file was left";
  EXPECT_NE(p.b.count("GET failed or cancelled"), 0u) << p.b.log();
}

TEST(WebDavVolume, ARestartedCoreRemovesTheMountAnEarlierRunLeft) {
  VolumePeers p;
  const auto file = p.a.m.root / "f.txt";
  std::ofstream(file) << "f";
  ASSERT_TRUE(p.copy_on_a({file})) << p.b.log();
  const auto table = p.mount_table();
  const auto old_mount = table.substr(table.find('\t') + 1, table.find('\n') - table.find('\t') - 1);
  ASSERT_TRUE(fs::is_directory(old_mount));
  // A core that dies leaves its volume mounted.
  ASSERT_TRUE(p.b.p.send_signal(SIGKILL));
  ASSERT_TRUE(p.b.p.wait_exit());
  EXPECT_EQ(p.mount_table(), table);
  p.b.start();
  EXPECT_EQ(p.b.count("unmounting stale WebDAV clipboard volume mount=" + old_mount), 1u) << p.b.log();
  EXPECT_EQ(p.mount_table(), "");
  EXPECT_FALSE(fs::exists(old_mount));
}

}  // namespace
}  // namespace pondrel::e2e
