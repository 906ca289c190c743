#include "clipboard/offer_tree.hpp"

#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace pondrel::clipboard {

namespace {

bool component_ok(std::string_view c) {
  if (c.empty() || c == "." || c == "..") return false;
  return c.find_first_of(std::string_view("\\:\0", 3)) == std::string_view::npos;
}

bool components_ok(std::string_view path) {
  for (;;) {
    const auto slash = path.find('/');
    if (!component_ok(path.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::string_view last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string_view tree_fault_name(TreeFault fault) {
  switch (fault) {
    case TreeFault::EntryCount: return "entry count";
    case TreeFault::EntryId: return "entry id";
    case TreeFault::DuplicatePath: return "duplicate path";
    case TreeFault::NameMismatch: return "name mismatch";
    case TreeFault::BadComponent: return "bad path component";
    case TreeFault::BadParent: return "bad parent";
    case TreeFault::SizeOverflow: return "size overflow";
  }
  return "unknown";
}

expected<OfferTreeSummary, TreeFault> validate_offer_tree(std::span<const wire::ClipFileEntry> entries) {
  if (entries.empty() || entries.size() > kMaxOfferEntries) return unexpected(TreeFault::EntryCount);

  std::unordered_set<std::uint64_t> ids;
  ids.reserve(entries.size());
  for (const auto& e : entries)
    if (e.id == 0 || !ids.insert(e.id).second) return unexpected(TreeFault::EntryId);

  std::unordered_map<std::string_view, const wire::ClipFileEntry*> by_path;
  by_path.reserve(entries.size());
  for (const auto& e : entries)
    if (!by_path.emplace(e.relative_path, &e).second) return unexpected(TreeFault::DuplicatePath);

  for (const auto& e : entries)
    if (last_component(e.relative_path) != e.name) return unexpected(TreeFault::NameMismatch);

  for (const auto& e : entries)
    if (!components_ok(e.relative_path)) return unexpected(TreeFault::BadComponent);

  for (const auto& e : entries) {
    const auto slash = e.relative_path.rfind('/');
    if (slash == std::string_view::npos) {
      if (e.parent_id) return unexpected(TreeFault::BadParent);
      continue;
    }
    if (!e.parent_id) return unexpected(TreeFault::BadParent);
    const auto parent = by_path.find(std::string_view(e.relative_path).substr(0, slash));
    if (parent == by_path.end() || parent->second->id != *e.parent_id ||
        parent->second->kind != wire::ClipFileKind::Directory)
      return unexpected(TreeFault::BadParent);
  }

  OfferTreeSummary summary;
  for (const auto& e : entries) {
    if (e.kind != wire::ClipFileKind::File) continue;
    ++summary.file_count;
    if (e.size > UINT64_MAX - summary.total_size) return unexpected(TreeFault::SizeOverflow);
    summary.total_size += e.size;
  }
  return summary;
}

}  // namespace pondrel::clipboard
