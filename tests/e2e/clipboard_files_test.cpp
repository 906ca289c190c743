// Files copied on one simulated desk, offered to a peer core: the offer
// carries the manifest (names, sizes) and no file bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "e2e/cores.hpp"

namespace pondrel::e2e {
namespace {

struct FilePeers {
  Core a, b;
  FilePeers() {
    for (Core* c : {&a, &b}) c->m.env["PONDREL_TEST_LISTEN_PORTS"] = "0";
    start_all({&a, &b});
    EXPECT_TRUE(share({&a, &b}, "Files Share", "secret"));
    EXPECT_TRUE(pair(a, {&b})) << a.log();
  }
  ~FilePeers() { stop_all({&a, &b}); }
};

// The number right after the first `prefix` in the log.
std::optional<std::string> number_after(const std::string& log, const std::string& prefix) {
  const auto at = log.find(prefix);
  if (at == std::string::npos) return std::nullopt;
  const auto from = at + prefix.size();
  const auto to = log.find_first_not_of("0123456789", from);
  if (to == from) return std::nullopt;
  return log.substr(from, to - from);
}

TEST(ClipboardFiles, ACopiedFolderIsOfferedToThePeerAsOneBatch) {
  FilePeers p;
  const auto folder = p.a.m.root / "report";
  fs::create_directories(folder / "figures");
  std::ofstream(folder / "data.bin", std::ios::binary) << std::string(600000, 'd');
  std::ofstream(folder / "figures" / "one.png", std::ios::binary) << "not really a png";
  std::ofstream(folder / "notes.txt") << "notes";
  const auto run = p.a.m.sim({"copy-files", folder.string()});
  ASSERT_EQ(run.status.code, 0) << run.stderr_text;

  ASSERT_TRUE(p.a.p.wait_for_stderr("[clip:offer] published file promise batch=")) << p.a.log();
  const auto batch = number_after(p.a.log(), "[clip:offer] published file promise batch=");
  ASSERT_TRUE(batch);
  EXPECT_EQ(p.a.count("[clip:offer] copied paths=1 entries=5 files=3 dirs=2 batch=" + *batch +
                      " total_size=600021 cut=false"),
            1u)
      << p.a.log();
  // The peer's engine checks the tree and registers the batch: one stream
  // for each of its three files, waiting for a reader.
  const std::string registered = "[clip:lifecycle] recv_batch_registered batch=" + *batch +
                                 " files=3 total_size=600021 stream_backed=true";
  ASSERT_TRUE(wait_until([&] { return p.b.count(registered) == 1; })) << p.b.log();
  // Nothing but the offer: no file was asked for, so none was read or sent.
  EXPECT_EQ(p.a.count("[clip:lifecycle] send_start"), 0u);

  // The same selection copied as a cut: still offered, and as a copy, since a
  // folder is never moved.
  ASSERT_EQ(p.a.m.sim({"cut-files", folder.string()}).status.code, 0);
  ASSERT_TRUE(wait_until([&] { return p.a.count("[clip:offer] published file promise batch=") == 2; })) << p.a.log();
  EXPECT_EQ(p.a.count("total_size=600021 cut=false"), 2u);
}

}  // namespace
}  // namespace pondrel::e2e
