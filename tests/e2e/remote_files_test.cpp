// Files and folders copied on desk A and pasted on desk B, two real cores
// apart, through each way B can put remote files on its pasteboard: the
// WebDAV volume (the default, and the only one that shows folders), file
// promises, a promise owner, delayed items, and the File Provider folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "e2e/paste_peers.hpp"
#include "support/proc_memory.hpp"

namespace pondrel::e2e {
namespace {

struct PastingPeers : PastePeers {
  explicit PastingPeers(const Env& b_env = {}) : PastePeers("paste-b", "Paste Share", b_env) {}
};

void write_bytes(const fs::path& p, std::size_t size, int seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed)) & 0xFF);
  std::ofstream(p, std::ios::binary) << data;
}

TEST(RemoteFiles, AFolderTreeWithALargeFileArrivesThroughTheVolumeAndANewCopyReplacesIt) {
  PastingPeers p;
  const auto folder = p.a.m.root / "Project ünï";
  fs::create_directories(folder / "src" / "deep");
  fs::create_directories(folder / "empty folder");
  write_bytes(folder / "src" / "main file.c", 70'001, 1);
  write_bytes(folder / "src" / "deep" / "ß ✓.txt", 17, 2);
  std::ofstream(folder / "zero.bin", std::ios::binary);
  {
    // 256 MiB, sparse but for a few marks the transfer must carry to the
    // right places.
    std::ofstream big(folder / "large.img", std::ios::binary);
    big << "head";
    big.seekp(128ll << 20);
    big << "middle";
    big.seekp((256ll << 20) - 4);
    big << "tail";
  }
  ASSERT_TRUE(p.copy_on_a({folder})) << p.b.log();
  const auto dest = p.paste_on_b("first");
  expect_tree_copied(folder, dest / folder.filename());

  // A copies something else after the paste: B's next paste is that.
  const auto later = p.a.m.root / "later.txt";
  write_bytes(later, 5, 3);
  ASSERT_TRUE(p.copy_on_a({later}, kWebDavInstalled, 2)) << p.b.log();
  const auto second = p.paste_on_b("second");
  EXPECT_TRUE(same_file_bytes(later, second / "later.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(second), fs::directory_iterator()), 1);
}

TEST(RemoteFiles, LooseFilesArriveThroughEachPromiseFormTwiceAndANewCopyReplacesThem) {
  struct Form {
    std::string name;
    Env env;
    std::string installed;
  };
  const Form forms[] = {
      {"file promises",
       {{"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"}, {"PONDREL_ENABLE_MAC_NATIVE_FILE_PROMISE", "1"}},
       "[clip:file] macOS native file promises installed batch="},
      {"promise owner",
       {{"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"},
        {"PONDREL_EXPERIMENTAL_MAC_PASTEBOARD_OWNER_FILE_PROMISE", "1"}},
       "[clip:file] macOS pasteboard-owner file promise installed batch="},
      {"delayed items",
       {{"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"}},
       "[clip:file] macOS delayed file offer installed batch="},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    PastingPeers p(form.env);
    const auto src = p.a.m.root / "loose";
    fs::create_directories(src);
    write_bytes(src / "notes one.txt", 1234, 4);
    write_bytes(src / "Résumé.pdf", 300'000, 5);
    std::ofstream(src / "empty.bin", std::ios::binary);
    ASSERT_TRUE(p.copy_on_a({src / "notes one.txt", src / "Résumé.pdf", src / "empty.bin"}, form.installed, 1))
        << p.b.log();
    for (const char* paste : {"once", "twice"}) {
      const auto dest = p.paste_on_b(paste);
      expect_tree_copied(src, dest);
    }
    const auto later = p.a.m.root / "later";
    fs::create_directories(later);
    write_bytes(later / "new.txt", 99, 6);
    ASSERT_TRUE(p.copy_on_a({later / "new.txt"}, form.installed, 2)) << p.b.log();
    expect_tree_copied(later, p.paste_on_b("after"));
  }
}

// Loose files with the volume switched off go to the File Provider folder
// (a folder only a volume can show): B's pasteboard names the items where
// the desk shows them, and a paste reads them through the folder's
// extension, which asks B's core, which fetches from A the first time.
TEST(RemoteFiles, WithTheFileProviderOnCopiedFilesArePastedThroughItsFolder) {
  PastingPeers p(Env{{"PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD", "1"},
                     {"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"}});
  const auto folder = p.a.m.root / "shared";
  fs::create_directories(folder);
  const std::vector<std::string> names = {"a b.txt", "Résumé 'v2'.pdf", "c.bin"};
  write_bytes(folder / names[0], 4321, 7);
  write_bytes(folder / names[1], 1234, 8);
  write_bytes(folder / names[2], 200'000, 9);
  std::vector<fs::path> copied;
  for (const auto& n : names) copied.push_back(folder / n);
  ASSERT_TRUE(p.copy_on_a(copied, "[clip:file:provider] macOS File Provider clipboard installed batch=")) << p.b.log();
  EXPECT_EQ(p.b.count("File Provider URL clipboard unavailable"), 0u) << p.b.log();

  // The pasteboard names each item in the desk's folder of the domain.
  const auto shown = p.b.m.desk / "FileProvider" / "Pondrel Clipboard";
  const auto board = nlohmann::json::parse(p.b.m.sim({"pasteboard"}).stdout_text);
  ASSERT_EQ(board["items"].size(), names.size()) << board.dump();

  expect_tree_copied(folder, p.paste_on_b("first"));
  EXPECT_EQ(p.b.count("[clip:file:provider] materialize request batch="), names.size()) << p.b.log();
  // A second paste reads what the desk kept: nothing is asked of A again.
  expect_tree_copied(folder, p.paste_on_b("second"));
  EXPECT_EQ(p.b.count("[clip:file:provider] materialize request batch="), names.size()) << p.b.log();
  const auto listing = p.b.m.sim({"fp", "ls"}).stdout_text;
  for (const auto& n : names)
    EXPECT_NE(listing.find((shown / n).string() + "\t"), std::string::npos) << listing;
  EXPECT_EQ(count_of(listing, "\tmaterialized\n"), names.size()) << listing;
}

// Names a peer may send that the folder can't show as they are: a line feed
// shows as received files are named, and a name as long as a Mac allows is
// fetched like any other.
TEST(RemoteFiles, WithTheFileProviderOnAnyLegalNameIsListedAndRead) {
  PastingPeers p(Env{{"PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD", "1"},
                     {"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"}});
  const auto folder = p.a.m.root / "shared";
  fs::create_directories(folder);
  const std::string long_name = std::string(246, 'L') + ".txt";
  const std::pair<std::string, std::string> names[] = {
      {"a b.txt", "a b.txt"}, {"c.bin", "c.bin"}, {"two\nlines.txt", "two_lines.txt"}, {long_name, long_name}};
  int seed = 7;
  std::vector<fs::path> copied;
  for (const auto& [name, shown] : names) {
    write_bytes(folder / name, name == "c.bin" ? 200'000 : 4321, seed++);
    copied.push_back(folder / name);
  }
  ASSERT_TRUE(p.copy_on_a(copied, "[clip:file:provider] macOS File Provider clipboard installed batch=")) << p.b.log();
  std::string listing;
  ASSERT_TRUE(wait_until([&] {
    listing = p.b.m.sim({"fp", "ls"}).stdout_text;
    return lines_of(listing).size() == std::size(names);
  })) << listing << p.b.log();
  for (const auto& [name, shown] : names) {
    EXPECT_NE(listing.find("/" + shown + "\t"), std::string::npos) << listing;
    const auto out = p.b.m.root / ("read-" + std::to_string(seed++));
    const auto read = p.b.m.sim({"fp", "read", "Pondrel Clipboard/" + shown, "--out", out.string()});
    ASSERT_EQ(read.status.code, 0) << read.stderr_text << p.b.log();
    EXPECT_TRUE(same_file_bytes(folder / name, out)) << shown;
  }
}

// A local process that can write into the exchange folder plants requests
// that are no plain file: a link to /dev/zero, which an ordinary read never
// finishes, and a FIFO, whose open waits for a writer. The core reads
// neither, its memory stays flat, the user's next fetch is served at once,
// and what an earlier core was left hanging on is swept when the bridge
// starts.
TEST(RemoteFiles, PlantedRequestFilesNeitherGrowNorStallTheCore) {
  PastingPeers p(Env{{"PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD", "1"},
                     {"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"}});
  const fs::path requests = p.b.m.desk / "GroupContainers" / "group.com.pondrel.shared" / "FileProvider" / "Requests";
  fs::create_directories(requests);
  const fs::path left_fifo = requests / "1-1-LEFT.processing", left_zero = requests / "1-2-LEFT.processing";
  ASSERT_EQ(::mkfifo(left_fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", left_zero);

  const auto file = p.a.m.root / "wanted.bin";
  write_bytes(file, 100'000, 3);
  ASSERT_TRUE(p.copy_on_a({file}, "[clip:file:provider] macOS File Provider clipboard installed batch=")) << p.b.log();
  ASSERT_TRUE(wait_until([&] { return p.b.m.sim({"fp", "ls"}).stdout_text.find("wanted.bin") != std::string::npos; }))
      << p.b.log();
  EXPECT_TRUE(wait_until([&] {
    return !fs::exists(fs::symlink_status(left_fifo)) && !fs::exists(fs::symlink_status(left_zero));
  })) << "the start's sweep left them";

  const pid_t core = p.b.p.pid();
  const struct {
    const char* what;
    std::function<void(const fs::path&)> plant;
  } planted[] = {
      {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  int n = 0;
  for (const auto& c : planted) {
    SCOPED_TRACE(c.what);
    const fs::path at = requests / ("0-0-PLANTED" + std::to_string(n) + ".request");
    const long rss_before = testing::proc_status_kb(core, "VmRSS");
    testing::reset_peak_rss(core);
    c.plant(at);
    const auto out = p.b.m.root / ("read-" + std::to_string(n++));
    const auto began = std::chrono::steady_clock::now();
    const auto read = p.b.m.run(sim_program(), {"fp", "read", "Pondrel Clipboard/wanted.bin", "--out", out.string()},
                                {}, 10s);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    const long peak = testing::proc_status_kb(core, "VmHWM");
    std::printf("[figures] %s: rss before %ld kB, peak during %ld kB, good fetch %lld ms\n", c.what, rss_before, peak,
                static_cast<long long>(waited.count()));
    ASSERT_EQ(read.status.code, 0) << read.stderr_text << p.b.log();
    EXPECT_TRUE(same_file_bytes(file, out));
    EXPECT_LT(peak - rss_before, 64 * 1024);
    EXPECT_LT(waited, 5s);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
    fs::remove(fs::path(at).replace_extension(".processing"));
    // Once fetched, the item is the system's: the next read must ask again.
    fs::remove_all(p.b.m.desk / "FileProviderStore");
  }
  EXPECT_EQ(p.b.count("[clip:file:provider] refused request file: "), 2u) << p.b.log();
}

}  // namespace
}  // namespace pondrel::e2e
