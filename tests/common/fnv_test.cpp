// The block form of FNV-1a must give the byte loop's value for every input,
// start and split: its checksums travel between cores.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/fnv.hpp"

namespace pondrel {
namespace {

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

TEST(Fnv1a64, BlockFormMatchesTheByteLoopForEveryLengthStartAndFill) {
  struct Fill {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::size_t longest = 3 * 16384 + 777;
  std::vector<Fill> fills{{"random", random_bytes(longest, 7)},
                          {"zeros", std::vector<std::uint8_t>(longest, 0x00)},
                          {"ones", std::vector<std::uint8_t>(longest, 0xFF)},
                          {"text", {}}};
  for (std::size_t i = 0; i < longest; ++i) fills[3].bytes.push_back(static_cast<std::uint8_t>("a\xC3\xB1" "b "[i % 5]));
  // Around the block size (512), a text chunk, and several blocks with a tail.
  const std::size_t lengths[] = {0, 1, 511, 512, 513, 1023, 1024, 1536 + 17, 16384, longest};
  const std::uint64_t starts[] = {kFnv64Offset, 0, ~0ULL, 0x0123456789ABCDEFULL};
  for (const auto& fill : fills)
    for (const std::size_t n : lengths)
      for (const std::uint64_t start : starts) {
        const std::span<const std::uint8_t> bytes(fill.bytes.data(), n);
        EXPECT_EQ(fnv1a_64_update(start, bytes), fnv1a_64_bytewise(start, bytes))
            << fill.name << " n=" << n << " start=" << start;
      }
}

TEST(Fnv1a64, PiecesOfAnySizeGiveTheWholeValue) {
  const auto bytes = random_bytes(100'003, 11);
  const std::uint64_t whole = fnv1a_64_bytewise(kFnv64Offset, bytes);
  for (const std::size_t piece : {1u, 7u, 512u, 1000u, 16384u, 65536u}) {
    std::uint64_t h = kFnv64Offset;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      h = fnv1a_64_update(h, std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    EXPECT_EQ(h, whole) << "piece=" << piece;
  }
  static_assert(fnv1a_64(std::span<const std::uint8_t>{}) == kFnv64Offset);
}

}  // namespace
}  // namespace pondrel
