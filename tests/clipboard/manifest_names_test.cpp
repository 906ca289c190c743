#include <gtest/gtest.h>

#include <fmt/format.h>

#include "clipboard/manifest_names.hpp"
#include "common/fnv.hpp"

namespace pondrel::clipboard {
namespace {

TEST(ManifestNames, ItemNameOfAPath) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"/home/u/notes.txt", "notes.txt"},
      {"/home/u/docs/", "docs"},
      {"/home/u/.", "clipboard-item"},
      {"/home/u/..", "clipboard-item"},
      {".", "clipboard-item"},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"/tmp/bad\xff.txt", "bad\xef\xbf\xbd.txt"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(manifest_item_name(path), name) << path;
}

TEST(ManifestNames, UniqueSiblingNameSchemes) {
  const IdSource never = [] {
    ADD_FAILURE() << "no fresh id wanted";
    return std::uint64_t{0};
  };
  struct Case {
    std::string_view wanted;
    TakenNames taken;
    std::string_view name;
  };
  const Case cases[] = {
      {"x.txt", {}, "x.txt"},
      {"x.txt", {"x.txt"}, "x (1).txt"},
      {"x.txt", {"x.txt", "x (1).txt"}, "x (2).txt"},
      {"docs", {"docs"}, "docs (1)"},
      {"a.tar.gz", {"a.tar.gz"}, "a.tar (1).gz"},
      {".profile", {".profile"}, ".profile (1)"},
      {"..cfg", {"..cfg"}, ". (1).cfg"},
      {"trailing.", {"trailing."}, "trailing (1)."},
      {"X.TXT", {"x.txt"}, "X.TXT"},  // names differ by case on this side
  };
  for (const auto& c : cases) EXPECT_EQ(unique_sibling_name(c.wanted, c.taken, never), c.name) << c.wanted;
}

TEST(ManifestNames, AfterTheLastNumberedSuffixAFreshIdIsPutInFront) {
  TakenNames taken{"a.txt"};
  for (int n = 1; n < kSiblingSuffixLimit; ++n) taken.insert(fmt::format("a ({}).txt", n));
  int asked = 0;
  const IdSource id = [&] {
    ++asked;
    return std::uint64_t{77};
  };
  EXPECT_EQ(unique_sibling_name("a.txt", taken, id), "a (9999).txt");
  taken.insert("a (9999).txt");
  EXPECT_EQ(unique_sibling_name("a.txt", taken, id), "77-a.txt");
  EXPECT_EQ(asked, 1);
}

std::uint64_t reference_fnv(std::initializer_list<std::string_view> parts) {
  std::uint64_t h = kFnv64Offset;
  for (auto p : parts) h = fnv1a_64_update(h, std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size()));
  return h;
}

TEST(ManifestNames, DirectoryIdHashesTheDomainTheLengthAndThePath) {
  using namespace std::string_view_literals;
  EXPECT_EQ(directory_id("docs"),
            reference_fnv({"pondrel:directory-source-path:v1", "\x04\0\0\0\0\0\0\0"sv, "docs"}));
  EXPECT_NE(directory_id("docs"), directory_id("docs (1)"));
  EXPECT_NE(directory_id(""), 0u);
}

TEST(ManifestNames, FileSourceIdCoversEveryField) {
  using namespace std::string_view_literals;
  const SourceIdFields base{2, "/h/a.txt", "d/a.txt", "a.txt", 5, SourceIdTime{1700000000, 42}};
  const std::uint64_t le_1700000000 = 1700000000;
  std::string seconds(8, '\0');
  for (int i = 0; i < 8; ++i) seconds[i] = static_cast<char>(le_1700000000 >> (8 * i));
  EXPECT_EQ(file_source_id(base),
            reference_fnv({"pondrel:file-source-path:v1", "\x02\0\0\0\0\0\0\0"sv, "\x08\0\0\0\0\0\0\0"sv, "/h/a.txt",
                           "\x07\0\0\0\0\0\0\0"sv, "d/a.txt", "a.txt", "\x05\0\0\0\0\0\0\0"sv, seconds,
                           "\x2a\0\0\0\0\0\0\0"sv}));
  auto without_time = base;
  without_time.modified.reset();
  EXPECT_EQ(file_source_id(without_time),
            reference_fnv({"pondrel:file-source-path:v1", "\x02\0\0\0\0\0\0\0"sv, "\x08\0\0\0\0\0\0\0"sv, "/h/a.txt",
                           "\x07\0\0\0\0\0\0\0"sv, "d/a.txt", "a.txt", "\x05\0\0\0\0\0\0\0"sv,
                           "\0\0\0\0\0\0\0\0"sv}));
  std::vector<SourceIdFields> changed(6, base);
  changed[0].index = 3;
  changed[1].source_path = "/h/b.txt";
  changed[2].relative_path = "e/a.txt";
  changed[3].name = "b.txt";
  changed[4].size = 6;
  changed[5].modified->nanoseconds = 43;
  for (const auto& c : changed) EXPECT_NE(file_source_id(c), file_source_id(base));
}

TEST(ManifestNames, ParentRelativePath) {
  EXPECT_EQ(parent_relative_path("a/b/c"), "a/b");
  EXPECT_EQ(parent_relative_path("a"), std::nullopt);
  EXPECT_EQ(parent_relative_path("/a"), std::nullopt);
}

}  // namespace
}  // namespace pondrel::clipboard
