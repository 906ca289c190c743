#pragma once
// The pure rules of a copied-files manifest: the name an item gets in its
// batch, and the identifiers of folders and files. Peers see these ids and
// names, and a later request names a file by its id, so the same selection
// of unchanged files must always give the same ids; a file that was edited,
// renamed or moved must not.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pondrel::clipboard {

// A batch may hold at most this many entries, files and folders together.
inline constexpr std::size_t kManifestEntryLimit = 50000;
inline constexpr std::string_view kManifestLimitError = "clipboard manifest entry limit exceeded";
// Numbered suffixes go up to this before a fresh id is put in front.
inline constexpr int kSiblingSuffixLimit = 9999;

using TakenNames = std::set<std::string, std::less<>>;
using IdSource = std::function<std::uint64_t()>;

// The name text of a path's final component (invalid UTF-8 replaced), with
// "." and ".." made into "clipboard-item"; nothing when the path has no
// final component (the root, an empty path). A trailing "/" is ignored.
std::optional<std::string> manifest_item_name(std::string_view path);

// `wanted` when it is free; else "stem (n).ext" for the first free n up to
// kSiblingSuffixLimit; else "{fresh id}-{wanted}". The caller inserts the
// result into `taken`.
std::string unique_sibling_name(std::string_view wanted, const TakenNames& taken, const IdSource& fresh_id);
// The same rule where a name is taken when `taken` says so (a folder on
// disk, names compared without case).
using NameTaken = std::function<bool(std::string_view)>;
std::string unique_sibling_name(std::string_view wanted, const NameTaken& taken, const IdSource& fresh_id);

// Never 0.
std::uint64_t directory_id(std::string_view relative_path);

// The text before the last "/", when there is one and it is not empty.
std::optional<std::string_view> parent_relative_path(std::string_view relative_path);

// A modification time at or after the epoch, as the file source id takes it.
struct SourceIdTime {
  std::uint64_t seconds = 0;
  std::uint64_t nanoseconds = 0;
};

struct SourceIdFields {
  std::uint64_t index = 0;            // among the batch's files sorted by relative path
  std::string_view source_path;       // already valid UTF-8
  std::string_view relative_path;
  std::string_view name;
  std::uint64_t size = 0;
  std::optional<SourceIdTime> modified;  // the file's current time, links followed
};

// Never 0.
std::uint64_t file_source_id(const SourceIdFields& fields);

}  // namespace pondrel::clipboard
