// pondrel-core with the File Provider switch on registers its domain with
// the desk's File Provider service, naming the extension that the build laid
// out beside it, and the desk's host reaches that extension as a process.
// The core serves the extension's reads one at a time: a read queued behind
// a long fetch waits its turn and completes.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/harness.hpp"
#include "e2e/paste_peers.hpp"

namespace pondrel::e2e {
namespace {

TEST(FileProviderDomain, TheCoreRegistersItAndTheHostStartsTheExtension) {
  Machine m;
  auto core = m.start_core({}, {{"PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD", "1"}});
  ASSERT_TRUE(core.started());
  const fs::path record = m.desk / "file_provider.json";
  ASSERT_TRUE(wait_until([&] { return read_text(record).find("pondrel.clipboard") != std::string::npos; }))
      << core.stderr_text();
  auto domains = nlohmann::json::parse(m.sim({"fp", "domains"}).stdout_text);
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_EQ(domains[0]["displayName"], "Pondrel Clipboard");
  EXPECT_EQ(fs::path(domains[0]["extension"].get<std::string>()),
            core_program().parent_path().parent_path() / "PlugIns" / "PondrelFileProvider.appex");

  // Nothing offered yet: the extension lists an empty folder.
  auto ls = m.sim({"fp", "ls"});
  EXPECT_EQ(ls.status.code, 0) << ls.stderr_text;
  EXPECT_EQ(ls.stdout_text, "");
}

// The extension fails a read whose claimed request hears nothing for its
// silence limit (here 4 s instead of a minute). The first read's fetch
// lasts well beyond that: A stops for a second at a time, with bytes
// arriving in between, so that read is never silent for the limit. The
// second read waits unclaimed behind it all that time, and completes once
// its turn comes.
TEST(FileProviderReads, AReadQueuedBehindALongFetchCompletes) {
  constexpr auto kSilence = 4s;
  PastePeers p("queue-b", "Queue Share",
               {{"PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD", "1"},
                {"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"},
                {"PONDREL_TEST_FP_SILENCE_MS", std::to_string(std::chrono::milliseconds(kSilence).count())}});
  const auto folder = p.a.m.root / "queue";
  fs::create_directories(folder);
  {
    // 64 MiB, sparse but for its two ends: several times what A sends in
    // the moments it runs between its stops (1-4 MiB each).
    std::ofstream big(folder / "long.bin", std::ios::binary);
    big << "head";
    big.seekp((64ll << 20) - 4);
    big << "tail";
  }
  std::ofstream(folder / "next.txt", std::ios::binary) << "the read that waited its turn";
  ASSERT_TRUE(p.copy_on_a({folder / "long.bin", folder / "next.txt"},
                          "[clip:file:provider] macOS File Provider clipboard installed batch="))
      << p.b.log();

  const fs::path materialized =
      p.b.m.desk / "GroupContainers" / "group.com.pondrel.shared" / "FileProvider" / "Materialized";
  const auto part_size = [&]() -> std::uintmax_t {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(materialized, ec))
      if (e.path().string().ends_with("long.bin.pondrel-part")) return fs::file_size(e.path(), ec);
    return 0;
  };

  // A goes on, whatever happens here, before the peers end.
  struct Resume {
    Process& core;
    ~Resume() { core.send_signal(SIGCONT); }
  } resume{p.a.p};
  ASSERT_TRUE(p.a.p.stop());
  const auto long_out = p.b.m.root / "long.bin";
  auto long_read = p.b.m.start(sim_program(), {"fp", "read", "Pondrel Clipboard/long.bin", "--out", long_out.string()});
  ASSERT_TRUE(wait_until([&] { return p.b.count("[clip:file:provider] materialize request batch=") == 1; }))
      << p.b.log();
  const auto queued_at = std::chrono::steady_clock::now();
  const auto next_out = p.b.m.root / "next.txt";
  auto next_read = p.b.m.start(sim_program(), {"fp", "read", "Pondrel Clipboard/next.txt", "--out", next_out.string()});

  // Silent for a second, some bytes, silent for another second, and so on
  // until the queued read has waited past the limit; then the rest.
  // (A long read over before that leaves the queued one nothing to show.)
  std::uintmax_t arrived = 0;
  while (std::chrono::steady_clock::now() - queued_at < kSilence + 1s && long_read.running()) {
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(p.a.p.send_signal(SIGCONT));
    ASSERT_TRUE(wait_until([&] { return part_size() > arrived || !long_read.running(); })) << p.b.log();
    ASSERT_TRUE(p.a.p.stop());
    arrived = part_size();
  }
  ASSERT_TRUE(p.a.p.send_signal(SIGCONT));

  const auto next_done = next_read.wait_exit(60s);
  const auto waited = std::chrono::steady_clock::now() - queued_at;
  ASSERT_TRUE(next_done) << p.b.log();
  EXPECT_EQ(next_done->code, 0) << next_read.stderr_text() << p.b.log();
  EXPECT_GE(waited, kSilence) << "the queued read did not wait past the silence limit";
  EXPECT_EQ(read_text(next_out), "the read that waited its turn");
  const auto long_done = long_read.wait_exit(60s);
  ASSERT_TRUE(long_done);
  EXPECT_EQ(long_done->code, 0) << long_read.stderr_text() << p.b.log();
  EXPECT_TRUE(same_file_bytes(folder / "long.bin", long_out));
}

}  // namespace
}  // namespace pondrel::e2e
