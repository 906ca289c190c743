// Files and folders copied on desk A and pasted on desk B, two real cores
// apart, through each way B can put remote files on its pasteboard: the
// WebDAV volume (the default, and the only one that shows folders), file
// promises, a promise owner, delayed items, and the File Provider folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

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
// (a folder only a volume can show).
TEST(RemoteFiles, WithTheFileProviderOnCopiedFilesShowInItsFolder) {
  PastingPeers p(Env{{"PONDREL_ENABLE_MAC_FILE_PROVIDER_CLIPBOARD", "1"},
                     {"PONDREL_DISABLE_MAC_WEBDAV_FILE_CLIPBOARD", "1"}});
  const auto folder = p.a.m.root / "shared";
  fs::create_directories(folder);
  write_bytes(folder / "a b.txt", 4321, 7);
  write_bytes(folder / "c.bin", 200'000, 8);
  // Published, then handed on: this desk can't name the folder's items.
  ASSERT_TRUE(p.copy_on_a({folder / "a b.txt", folder / "c.bin"},
                          "[clip:file:provider] File Provider URL clipboard unavailable batch="))
      << p.b.log();
  std::string listing;
  ASSERT_TRUE(wait_until([&] {
    listing = p.b.m.sim({"fp", "ls"}).stdout_text;
    return listing.find("c.bin") != std::string::npos && listing.find("a b.txt") != std::string::npos;
  })) << listing << p.b.log();
  for (const char* name : {"a b.txt", "c.bin"}) {
    const auto out = p.b.m.root / (std::string("read-") + name);
    const auto read = p.b.m.sim({"fp", "read", std::string("Pondrel Clipboard/") + name, "--out", out.string()});
    ASSERT_EQ(read.status.code, 0) << read.stderr_text << p.b.log();
    EXPECT_TRUE(same_file_bytes(folder / name, out)) << name;
  }
}

}  // namespace
}  // namespace pondrel::e2e
