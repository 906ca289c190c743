#include "clipboard_engine/file_manifest.hpp"

#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::clipboard_engine {
namespace {

namespace fs = std::filesystem;
using Kind = ManifestNode::Kind;
using testing::CapturedLog;

// A file tree in memory: every path's own node and each folder's listing.
class FakeTree final : public ManifestFileSystem {
 public:
  FakeTree& dir(const std::string& path) { return add(path, {Kind::Directory, 0, FileTime{10, 0}}); }
  FakeTree& file(const std::string& path, std::uint64_t size = 1, FileTime time = {10, 0}) {
    return add(path, {Kind::File, size, time});
  }
  FakeTree& link(const std::string& path) { return add(path, {Kind::Symlink, 0, FileTime{10, 0}}); }
  FakeTree& fifo(const std::string& path) { return add(path, {Kind::Other, 0, FileTime{10, 0}}); }
  // A child listed in its folder but gone by the time it is read.
  FakeTree& vanished(const std::string& path) {
    listing_[fs::path(path).parent_path().string()].push_back(path);
    return *this;
  }

  Result<ManifestNode> metadata(const fs::path& path) override {
    auto it = nodes_.find(path.string());
    if (it == nodes_.end()) return fail(ErrorKind::NotFound, "No such file or directory");
    return it->second;
  }
  Result<std::vector<fs::path>> list(const fs::path& folder) override {
    auto it = listing_.find(folder.string());
    if (it == listing_.end()) return std::vector<fs::path>{};
    // Reversed, so the walk's own sorting is what orders the children.
    return std::vector<fs::path>(it->second.rbegin(), it->second.rend());
  }
  std::optional<FileTime> current_modified(const fs::path& path) override {
    auto it = nodes_.find(path.string());
    if (it == nodes_.end()) return std::nullopt;
    return it->second.modified;
  }

 private:
  FakeTree& add(const std::string& path, ManifestNode node) {
    nodes_[path] = node;
    const auto parent = fs::path(path).parent_path().string();
    if (parent != path) listing_[parent].push_back(path);
    return *this;
  }
  std::map<std::string, ManifestNode> nodes_;
  std::map<std::string, std::vector<fs::path>> listing_;
};

std::uint64_t fixed_id() { return 4242; }

Result<FileManifest> build(FakeTree& tree, std::vector<fs::path> paths) {
  return build_file_manifest(paths, tree, fixed_id);
}

std::vector<std::string> relative_paths(const FileManifest& m) {
  std::vector<std::string> out;
  for (const auto& e : m.entries) out.push_back(e.relative_path);
  return out;
}

TEST(FileManifest, NamesAndRelativePaths) {
  struct Case {
    std::string name;
    std::function<void(FakeTree&)> tree;
    std::vector<fs::path> paths;
    std::vector<std::string> relative;
  };
  const Case cases[] = {
      {"nothing copied", [](FakeTree&) {}, {}, {}},
      {"two x.txt from different folders",
       [](FakeTree& t) { t.dir("/a").dir("/b").dir("/c").file("/a/x.txt").file("/b/x.txt").file("/c/x.txt"); },
       {"/a/x.txt", "/b/x.txt", "/c/x.txt"},
       {"x (1).txt", "x (2).txt", "x.txt"}},
      {"two folders named docs",
       [](FakeTree& t) { t.dir("/a").dir("/b").dir("/a/docs").dir("/b/docs").file("/a/docs/1").file("/b/docs/2"); },
       {"/a/docs", "/b/docs"},
       {"docs", "docs (1)", "docs (1)/2", "docs/1"}},
      {"clashing extensions",
       [](FakeTree& t) {
         t.dir("/a").dir("/b").file("/a/.profile").file("/b/.profile").file("/a/a.tar.gz").file("/b/a.tar.gz");
       },
       {"/a/.profile", "/a/a.tar.gz", "/b/.profile", "/b/a.tar.gz"},
       {".profile", ".profile (1)", "a.tar (1).gz", "a.tar.gz"}},
      {"'.' and '..' as the final component",
       [](FakeTree& t) { t.dir("/a").dir("/a/.").file("/a/./f").dir("/a/.."); },
       {"/a/.", "/a/.."},
       {"clipboard-item", "clipboard-item (1)", "clipboard-item/f"}},
      {"the root has no name", [](FakeTree& t) { t.dir("/"); }, {"/"}, {}},
      {"an empty folder", [](FakeTree& t) { t.dir("/e"); }, {"/e"}, {"e"}},
      {"links and special files leave no entry",
       [](FakeTree& t) { t.dir("/d").link("/d/l").fifo("/d/p").file("/d/f").link("/top"); },
       {"/d", "/top"},
       {"d", "d/f"}},
  };
  for (const auto& c : cases) {
    FakeTree tree;
    c.tree(tree);
    auto m = build(tree, c.paths);
    ASSERT_TRUE(m) << c.name << ": " << m.error().text;
    EXPECT_EQ(relative_paths(*m), c.relative) << c.name;
  }
}

TEST(FileManifest, SkipsAreWarnedAndDoNotFail) {
  CapturedLog log;
  FakeTree tree;
  tree.dir("/d").link("/d/l").fifo("/d/p");
  auto m = build(tree, {"/d"});
  ASSERT_TRUE(m);
  ASSERT_EQ(m->entries.size(), 1u);
  EXPECT_EQ(m->entries[0].kind, wire::ClipFileKind::Directory);
  EXPECT_EQ(m->entries[0].parent_id, std::nullopt);
  EXPECT_EQ(m->entries[0].size, 0u);
  EXPECT_EQ(m->folder_count, 1u);
  EXPECT_TRUE(m->sources.empty());
  EXPECT_EQ(log.count("[clip:offer] skipping symlink clipboard path /d/l"), 1u);
  EXPECT_EQ(log.count("[clip:offer] skipping non-regular clipboard path /d/p"), 1u);
}

TEST(FileManifest, EntriesSourcesIdsAndParents) {
  FakeTree tree;
  tree.dir("/h").dir("/h/docs").dir("/h/docs/sub").file("/h/docs/b.txt", 3).file("/h/docs/sub/a.txt", 7).file("/h/z", 2);
  auto m = build(tree, {"/h/docs", "/h/z"});
  ASSERT_TRUE(m);
  EXPECT_EQ(relative_paths(*m), (std::vector<std::string>{"docs", "docs/b.txt", "docs/sub", "docs/sub/a.txt", "z"}));
  EXPECT_EQ(m->folder_count, 2u);
  ASSERT_EQ(m->sources.size(), 3u);
  const auto& e = m->entries;
  EXPECT_EQ(e[0].id, clipboard::directory_id("docs"));
  EXPECT_EQ(e[2].id, clipboard::directory_id("docs/sub"));
  EXPECT_EQ(e[1].parent_id, clipboard::directory_id("docs"));
  EXPECT_EQ(e[3].parent_id, clipboard::directory_id("docs/sub"));
  EXPECT_EQ(e[4].parent_id, std::nullopt);
  // Sources are numbered by their place among the files sorted by path.
  const std::pair<std::size_t, std::uint64_t> files[] = {{1, 0}, {3, 1}, {4, 2}};
  for (auto [at, index] : files) {
    const auto& entry = e[at];
    EXPECT_EQ(entry.checksum, 0u);
    ASSERT_TRUE(m->sources.contains(entry.id)) << entry.relative_path;
    const auto& s = m->sources.at(entry.id);
    EXPECT_EQ(s.source_id, entry.id);
    EXPECT_EQ(s.relative_path, entry.relative_path);
    EXPECT_EQ(s.name, entry.name);
    EXPECT_EQ(s.size, entry.size);
    EXPECT_EQ(s.modified, (FileTime{10, 0}));
    EXPECT_EQ(entry.id, clipboard::file_source_id({index, s.source_path.native(), s.relative_path, s.name, s.size,
                                                   clipboard::SourceIdTime{10, 0}}));
  }
  EXPECT_EQ(m->sources.at(e[3].id).source_path, "/h/docs/sub/a.txt");
}

TEST(FileManifest, EntryLimitCountsTheFolderItself) {
  for (const auto& [items, ok] : {std::pair{49999, true}, std::pair{50000, false}}) {
    FakeTree tree;
    tree.dir("/big");
    for (int i = 0; i < items; ++i) tree.file("/big/f" + std::to_string(i));
    auto m = build(tree, {"/big"});
    EXPECT_EQ(m.has_value(), ok) << items;
    if (m) {
      EXPECT_EQ(m->entries.size(), 50000u);
    } else {
      EXPECT_EQ(m.error().kind, ErrorKind::InvalidData);
      EXPECT_EQ(m.error().text, "clipboard manifest entry limit exceeded");
    }
  }
}

TEST(FileManifest, AVanishedPathFailsTheWholeManifest) {
  FakeTree tree;
  tree.dir("/d").file("/d/a").vanished("/d/b");
  auto m = build(tree, {"/d"});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind, ErrorKind::NotFound);
  EXPECT_FALSE(build(tree, {"/gone"}));
}

// On the real disk: what the walk reads there, and which ids move when a
// file is touched.
TEST(FileManifestOnDisk, TouchingAFileChangesItsSourceIdOnly) {
  pondrel::testing::TempDir tmp("manifest");
  const auto top = tmp.path() / "top";
  fs::create_directories(top / "sub");
  std::ofstream(top / "a.txt") << "aaa";
  std::ofstream(top / "sub" / "b.txt") << "bb";
  fs::create_symlink(top / "a.txt", top / "link");
  ASSERT_EQ(::mkfifo((top / "pipe").c_str(), 0600), 0);
  const std::vector<fs::path> paths{top};

  auto first = build_file_manifest(paths, fixed_id);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(relative_paths(*first), (std::vector<std::string>{"top", "top/a.txt", "top/sub", "top/sub/b.txt"}));
  EXPECT_EQ(first->entries[1].size, 3u);
  auto again = build_file_manifest(paths, fixed_id);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->entries, first->entries);

  const timeval later[2] = {{1800000000, 0}, {1800000000, 0}};
  ASSERT_EQ(::utimes((top / "a.txt").c_str(), later), 0);
  auto touched = build_file_manifest(paths, fixed_id);
  ASSERT_TRUE(touched);
  for (std::size_t i = 0; i < first->entries.size(); ++i) {
    const bool is_touched = first->entries[i].relative_path == "top/a.txt";
    EXPECT_EQ(touched->entries[i].id != first->entries[i].id, is_touched) << first->entries[i].relative_path;
  }
  EXPECT_EQ(touched->sources.at(touched->entries[1].id).modified, (FileTime{1800000000, 0}));
}

}  // namespace
}  // namespace pondrel::clipboard_engine
