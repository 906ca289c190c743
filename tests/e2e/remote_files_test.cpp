// Files and folders copied on desk A and pasted on desk B, two real cores
// apart, through each way B can put remote files on its pasteboard: the
// WebDAV volume (the default, and the only one that shows folders), file
// promises, a promise owner, delayed items, and the File Provider folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "e2e/paste_peers.hpp"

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
  const std::vector<std::string> names = {"a b.txt", "Résumé \"v2\".pdf", "c.bin"};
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

}  // namespace
}  // namespace pondrel::e2e
