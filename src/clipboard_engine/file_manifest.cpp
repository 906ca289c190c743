#include "clipboard_engine/file_manifest.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "common/log.hpp"
#include "common/utf8.hpp"

namespace pondrel::clipboard_engine {

namespace {

namespace fs = std::filesystem;
using clipboard::TakenNames;

const log::Logger kFileManifestLog("pondrel::clipboard");

// A file found by the walk, before it has its id.
struct WalkedFile {
  fs::path source_path;
  std::string name;
  std::string relative_path;
  std::optional<FileTime> modified;
  std::uint64_t size = 0;
};

struct Walk {
  ManifestFileSystem& fs;
  const clipboard::IdSource& fresh_id;
  std::vector<wire::ClipFileEntry> entries;
  std::vector<WalkedFile> files;
  TakenNames taken_paths;

  Result<void> visit(const fs::path& path, const std::string& relative_path) {
    if (entries.size() >= clipboard::kManifestEntryLimit)
      return fail(ErrorKind::InvalidData, std::string(clipboard::kManifestLimitError));
    auto node = fs.metadata(path);
    if (!node) return unexpected(std::move(node.error()));
    const std::string name = relative_path.substr(relative_path.rfind('/') + 1);
    switch (node->kind) {
      case ManifestNode::Kind::Symlink:
        kFileManifestLog.warn("[clip:offer] skipping symlink clipboard path {}", path.string());
        return {};
      case ManifestNode::Kind::Other:
        kFileManifestLog.warn("[clip:offer] skipping non-regular clipboard path {}", path.string());
        return {};
      case ManifestNode::Kind::File:
        if (taken_paths.insert(relative_path).second) {
          entries.push_back({0, wire::ClipFileKind::File, std::nullopt, name, relative_path, node->size, 0});
          files.push_back({path, name, relative_path, node->modified, node->size});
        }
        return {};
      case ManifestNode::Kind::Directory:
        if (taken_paths.insert(relative_path).second)
          entries.push_back({0, wire::ClipFileKind::Directory, std::nullopt, name, relative_path, 0, 0});
        return visit_children(path, relative_path);
    }
    return {};
  }

  Result<void> visit_children(const fs::path& folder, const std::string& relative_path) {
    auto listed = fs.list(folder);
    if (!listed) return unexpected(std::move(listed.error()));
    struct Child {
      fs::path path;
      std::string sort_key;  // the final name's bytes; empty when they are not UTF-8
    };
    std::vector<Child> children;
    children.reserve(listed->size());
    for (auto& p : *listed) {
      std::string key = p.filename().string();
      if (!is_valid_utf8(key)) key.clear();
      children.push_back({std::move(p), std::move(key)});
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const Child& a, const Child& b) { return a.sort_key < b.sort_key; });
    TakenNames given;
    for (const auto& child : children) {
      auto wanted = clipboard::manifest_item_name(child.path.native());
      if (!wanted) continue;
      std::string name = clipboard::unique_sibling_name(*wanted, given, fresh_id);
      given.insert(name);
      if (auto r = visit(child.path, relative_path + "/" + name); !r) return r;
    }
    return {};
  }
};

clipboard::SourceIdFields id_fields(const WalkedFile& f, std::uint64_t index, const std::string& source_text,
                                    std::optional<FileTime> now) {
  std::optional<clipboard::SourceIdTime> time;
  if (now && now->seconds >= 0)
    time = clipboard::SourceIdTime{static_cast<std::uint64_t>(now->seconds), now->nanoseconds};
  return {index, source_text, f.relative_path, f.name, f.size, time};
}

}  // namespace

Result<FileManifest> build_file_manifest(std::span<const fs::path> paths, ManifestFileSystem& fs,
                                         const clipboard::IdSource& fresh_id) {
  Walk walk{fs, fresh_id, {}, {}, {}};
  for (const auto& path : paths) {
    auto wanted = clipboard::manifest_item_name(path.native());
    if (!wanted) continue;
    std::string name = clipboard::unique_sibling_name(*wanted, walk.taken_paths, fresh_id);
    if (auto r = walk.visit(path, name); !r) return unexpected(std::move(r.error()));
  }

  // Byte-wise, as std::string compares; stable, so equal paths keep their
  // folder-first order only by the explicit tie-break.
  std::stable_sort(walk.entries.begin(), walk.entries.end(),
                   [](const wire::ClipFileEntry& a, const wire::ClipFileEntry& b) {
                     if (a.relative_path != b.relative_path) return a.relative_path < b.relative_path;
                     return a.kind == wire::ClipFileKind::Directory && b.kind == wire::ClipFileKind::File;
                   });
  std::stable_sort(walk.files.begin(), walk.files.end(),
                   [](const WalkedFile& a, const WalkedFile& b) { return a.relative_path < b.relative_path; });

  FileManifest out;
  std::map<std::string, std::uint64_t, std::less<>> id_by_path;
  for (std::size_t i = 0; i < walk.files.size(); ++i) {
    auto& f = walk.files[i];
    const std::string source_text = utf8_lossy(f.source_path.native());
    const auto id = clipboard::file_source_id(id_fields(f, i, source_text, fs.current_modified(f.source_path)));
    id_by_path.emplace(f.relative_path, id);
    out.sources.insert_or_assign(
        id, FileSource{std::move(f.source_path), std::move(f.name), f.relative_path, f.modified, id, f.size});
  }
  for (auto& e : walk.entries) {
    if (auto parent = clipboard::parent_relative_path(e.relative_path)) e.parent_id = clipboard::directory_id(*parent);
    if (e.kind == wire::ClipFileKind::Directory) {
      e.id = clipboard::directory_id(e.relative_path);
      ++out.folder_count;
    } else {
      e.id = id_by_path.find(e.relative_path)->second;
    }
  }
  out.entries = std::move(walk.entries);
  return out;
}

Result<FileManifest> build_file_manifest(std::span<const fs::path> paths, const clipboard::IdSource& fresh_id) {
  return build_file_manifest(paths, disk_manifest_file_system(), fresh_id);
}

}  // namespace pondrel::clipboard_engine
