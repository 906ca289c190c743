#include "clipboard_engine/partial_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace pondrel::clipboard_engine {
namespace {

using testing::read_file;

// Pieces written together land in order, however many there are (more than
// one gathered write holds) and whichever of them are empty.
TEST(PartialFile, PiecesAreWrittenInOrder) {
  pondrel::testing::TempDir dir{"pondrel-partial"};
  struct Case {
    const char* name;
    std::size_t pieces;
    std::size_t empty_every;  // 0: none empty
  };
  const Case cases[] = {{"a few", 3, 0}, {"more than one write holds", 200, 0}, {"some empty", 150, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::uint8_t>> pieces;
    std::string expected;
    for (std::size_t i = 0; i < c.pieces; ++i) {
      std::string piece = c.empty_every != 0 && i % c.empty_every == 0 ? "" : std::to_string(i) + ",";
      pieces.emplace_back(piece.begin(), piece.end());
      expected += piece;
    }
    const auto final_path = dir.path() / c.name;
    auto file = PartialFile::create(partial_file_path(final_path));
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all(std::span<const std::vector<std::uint8_t>>(pieces)));
    ASSERT_TRUE(file->commit(final_path));
    EXPECT_EQ(read_file(final_path), expected);
  }
}

}  // namespace
}  // namespace pondrel::clipboard_engine
