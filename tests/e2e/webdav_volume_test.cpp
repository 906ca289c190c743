// Files copied on one desk and pasted on another through the receiving
// core's WebDAV volume: the desk reads the mounted volume with real
// requests to the core's server, which fetches the bytes from the
// offering core only once the user pastes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <fstream>

#include "e2e/paste_peers.hpp"
#include "e2e/volume_reads.hpp"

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
  // The GET gives up on a silent peer after this (and three retries), not
  // after a minute; on a busy machine the first bytes can take a second or
  // two, which 0.5 s did not wait for.
  VolumePeers p(Env{{"PONDREL_TEST_WEBDAV_READ_IDLE_MS", "3000"}});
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

MountedBatch mounted_batch(VolumePeers& p) { return mounted_batch(p.b); }

// A reader on B that takes 16 KiB every ten seconds holds one file of a
// folder A copied. The user's paste of the folder, which reads that file
// too and the others, takes about as long as without it, with the same
// bytes; afterwards the slow reader still gets its whole file.
TEST(WebDavVolume, ASlowReaderOfOneFileDoesNotHoldThePasteOfTheFolder) {
  VolumePeers p;
  const auto folder = p.a.m.root / "shoot";
  fs::create_directories(folder);
  write_numbered(folder / "large.bin", 64u << 20, 1);
  write_numbered(folder / "second.bin", 32u << 20, 2);
  write_numbered(folder / "notes.txt", 3000, 3);
  ASSERT_TRUE(p.copy_on_a({folder})) << p.b.log();
  const auto [url, batch] = mounted_batch(p);
  ASSERT_FALSE(batch.empty());

  // The paste's time, and whether it brought the folder whole.
  const auto paste = [&](const std::string& name, const std::function<void()>& meanwhile) {
    const auto dest = p.b.m.root / name;
    fs::create_directories(dest);
    const auto began = std::chrono::steady_clock::now();
    auto run = p.b.m.start(sim_program(), {"paste-files", dest.string()});
    std::optional<ExitStatus> ended;
    while (!(ended = run.wait_exit(10s)) && std::chrono::steady_clock::now() - began < 120s) meanwhile();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    ::testing::Test::RecordProperty(name + "_ms", static_cast<int>(took.count()));
    EXPECT_TRUE(ended && ended->code == 0) << name << ": " << run.stderr_text() << p.b.log();
    if (fs::is_directory(dest / folder.filename())) expect_tree_copied(folder, dest / folder.filename());
    return took;
  };
  const auto quiet = paste("quiet", [] {});

  for (const std::string file : {"large.bin", "second.bin"}) {
    SCOPED_TRACE(file);
    // Its stream has taken in as much as it may hold for a reader.
    const auto full_mark =
        "[clip:stream] recv_progress received=16777216/" + std::to_string(fs::file_size(folder / file));
    const auto marks = p.b.count(full_mark);
    SlowVolumeReader slow(url, batch + "/" + folder.filename().string() + "/" + file);
    ASSERT_TRUE(slow.connected());
    ASSERT_TRUE(slow.reading()) << p.b.log();
    ASSERT_TRUE(wait_until([&] { return p.b.count(full_mark) > marks; })) << p.b.log();

    const auto took = paste("slow_reader_on_" + file, [&] { slow.read_some(16 * 1024, 100ms); });
    EXPECT_LT(took, quiet * 2 + 5s) << "quiet: " << quiet.count() << " ms";

    const auto resumes = p.b.count("[clip:file:webdav] source_resume");
    slow.read_rest(60s);
    EXPECT_EQ(slow.status(), "HTTP/1.1 200 OK");
    EXPECT_TRUE(slow.body() == read_text(folder / file)) << slow.body().size();
    // It was held back, and asked for the rest where it stopped.
    EXPECT_GT(p.b.count("[clip:file:webdav] source_resume"), resumes) << p.b.log();
  }
}

// A's core dies while B's slow reader holds a paused read of A's file. B
// has no other way to A: the read ends at once, without the reader taking
// anything more and without asking A again, and what the reader got is a
// prefix of the file.
TEST(WebDavVolume, AReadWhoseSourceDiesEndsAtOnceWithAPrefix) {
  VolumePeers p;
  const auto folder = p.a.m.root / "shoot";
  fs::create_directories(folder);
  write_numbered(folder / "large.bin", 64u << 20, 1);
  ASSERT_TRUE(p.copy_on_a({folder})) << p.b.log();
  const auto [url, batch] = mounted_batch(p);
  ASSERT_FALSE(batch.empty());
  // The user's paste of the folder opens its files to the reader.
  expect_tree_copied(folder, p.paste_on_b("pasted") / "shoot");

  SlowVolumeReader slow(url, batch + "/shoot/large.bin");
  ASSERT_TRUE(slow.connected());
  ASSERT_TRUE(slow.reading()) << p.b.log();
  ASSERT_TRUE(p.b.p.wait_for_stderr("[clip:stream] reader_behind_paused", 60s)) << p.b.log();
  // The paste's own reads may have been paused and resumed before.
  const auto resumes = p.b.count("[clip:file:webdav] source_resume");

  ASSERT_TRUE(p.a.p.send_signal(SIGKILL));
  ASSERT_TRUE(p.a.p.wait_exit());
  const auto killed = std::chrono::steady_clock::now();
  // Far above the few seconds it takes; a read that waits for its retries
  // takes minutes.
  ASSERT_TRUE(p.b.p.wait_for_stderr("[clip:file:webdav] GET failed or cancelled", 30s)) << p.b.log();
  const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
  ::testing::Test::RecordProperty("get_end_after_kill_ms", static_cast<int>(ended.count()));
  EXPECT_NE(p.b.count("[clip:file:webdav] source_lost"), 0u) << p.b.log();
  EXPECT_EQ(p.b.count("[clip:file:webdav] source_resume"), resumes) << p.b.log();
  EXPECT_EQ(p.b.count("[clip:file:webdav] source_retry"), 0u) << p.b.log();

  slow.read_rest(60s);
  EXPECT_EQ(slow.status(), "HTTP/1.1 200 OK");
  const auto body = slow.body();
  const auto file = read_text(folder / "large.bin");
  EXPECT_LT(body.size(), file.size());
  EXPECT_TRUE(body == file.substr(0, body.size())) << body.size();
}

}  // namespace
}  // namespace pondrel::e2e
