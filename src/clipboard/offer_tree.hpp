#pragma once
// The checks a file tree offered by a peer must pass before any of it is
// registered: the names and paths later become folders and files on this
// machine, so a tree that could climb out of its folder, name one path twice
// or hang a file under a file is refused whole. Pure: entries in, verdict
// out, nothing touched.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/expected.hpp"
#include "wire/records.hpp"

namespace pondrel::clipboard {

inline constexpr std::size_t kMaxOfferEntries = 50'000;

// The first rule a tree breaks, in the order they are checked.
enum class TreeFault {
  EntryCount,     // fewer than 1 or more than kMaxOfferEntries entries
  EntryId,        // an id of 0, or one id twice
  DuplicatePath,  // two entries at one relative path
  NameMismatch,   // the path's last component is not the entry's name
  BadComponent,   // an empty, "." or ".." component, or one holding \ : or NUL
  BadParent,      // parent_id missing, present at the top, or not the folder above
  SizeOverflow,   // the files' sizes add up past 64 bits
};

std::string_view tree_fault_name(TreeFault fault);

// What registration needs of a valid tree.
struct OfferTreeSummary {
  std::size_t file_count = 0;      // entries of kind File
  std::uint64_t total_size = 0;    // their sizes added up
};

expected<OfferTreeSummary, TreeFault> validate_offer_tree(std::span<const wire::ClipFileEntry> entries);

}  // namespace pondrel::clipboard
