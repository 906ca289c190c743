#include "clipboard/offer_tree.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace pondrel::clipboard {
namespace {

using wire::ClipFileEntry;
using wire::ClipFileKind;

ClipFileEntry file(std::uint64_t id, std::string path, std::optional<std::uint64_t> parent = std::nullopt,
                   std::uint64_t size = 1) {
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return {id, ClipFileKind::File, parent, name, path, size, 0};
}

ClipFileEntry dir(std::uint64_t id, std::string path, std::optional<std::uint64_t> parent = std::nullopt) {
  auto e = file(id, std::move(path), parent, 0);
  e.kind = ClipFileKind::Directory;
  return e;
}

// A folder "a" holding b.txt, beside a top-level c.txt.
std::vector<ClipFileEntry> good_tree() { return {dir(1, "a"), file(2, "a/b.txt", 1, 10), file(3, "c.txt", {}, 5)}; }

TEST(OfferTree, AValidTreeIsSummedOverItsFilesOnly) {
  auto summary = validate_offer_tree(good_tree());
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->file_count, 2u);
  EXPECT_EQ(summary->total_size, 15u);
}

TEST(OfferTree, EntryCountLimits) {
  EXPECT_EQ(validate_offer_tree({}).error(), TreeFault::EntryCount);

  std::vector<ClipFileEntry> full;
  for (std::uint64_t i = 1; i <= kMaxOfferEntries; ++i) full.push_back(file(i, "f" + std::to_string(i)));
  auto at_limit = validate_offer_tree(full);
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(at_limit->file_count, kMaxOfferEntries);

  full.push_back(file(kMaxOfferEntries + 1, "one-more"));
  EXPECT_EQ(validate_offer_tree(full).error(), TreeFault::EntryCount);
}

struct BrokenTree {
  const char* what;
  std::vector<ClipFileEntry> entries;
  TreeFault fault;
};

class OfferTreeRules : public ::testing::TestWithParam<BrokenTree> {};

TEST_P(OfferTreeRules, TheFirstBrokenRuleRejectsTheTree) {
  auto verdict = validate_offer_tree(GetParam().entries);
  ASSERT_FALSE(verdict.has_value()) << GetParam().what;
  EXPECT_EQ(verdict.error(), GetParam().fault) << GetParam().what << ": " << tree_fault_name(verdict.error());
}

ClipFileEntry renamed(ClipFileEntry e, std::string name) {
  e.name = std::move(name);
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfferTreeRules,
    ::testing::Values(
        BrokenTree{"id zero", {file(0, "a.txt")}, TreeFault::EntryId},
        BrokenTree{"one id twice", {file(7, "a.txt"), file(7, "b.txt")}, TreeFault::EntryId},
        BrokenTree{"one path twice", {file(1, "a.txt"), file(2, "a.txt")}, TreeFault::DuplicatePath},
        BrokenTree{"name is not the last component", {dir(1, "a"), renamed(file(2, "a/c.txt", 1), "b.txt")},
                   TreeFault::NameMismatch},
        BrokenTree{"empty component", {dir(1, "a"), file(2, "a//b.txt", 1)}, TreeFault::BadComponent},
        BrokenTree{"dot component", {dir(1, "a"), file(2, "a/./b.txt", 1)}, TreeFault::BadComponent},
        BrokenTree{"dot-dot component", {file(2, "../b.txt", 1)}, TreeFault::BadComponent},
        BrokenTree{"a lone dot-dot", {file(2, "..")}, TreeFault::BadComponent},
        BrokenTree{"backslash", {file(1, "a\\b.txt")}, TreeFault::BadComponent},
        BrokenTree{"colon", {file(1, "a:b.txt")}, TreeFault::BadComponent},
        BrokenTree{"NUL", {file(1, std::string("a\0b", 3))}, TreeFault::BadComponent},
        BrokenTree{"parent is a file", {file(1, "a"), file(2, "a/b.txt", 1)}, TreeFault::BadParent},
        BrokenTree{"top-level entry with a parent", {dir(1, "a"), file(2, "b.txt", 1)}, TreeFault::BadParent},
        BrokenTree{"nested entry without a parent", {dir(1, "a"), file(2, "a/b.txt")}, TreeFault::BadParent},
        BrokenTree{"parent id of another folder", {dir(1, "a"), dir(3, "z"), file(2, "a/b.txt", 3)},
                   TreeFault::BadParent},
        BrokenTree{"folder above is missing", {file(2, "a/b.txt", 1)}, TreeFault::BadParent},
        BrokenTree{"sizes past 64 bits", {file(1, "a", {}, UINT64_MAX), file(2, "b", {}, 1)},
                   TreeFault::SizeOverflow}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace pondrel::clipboard
