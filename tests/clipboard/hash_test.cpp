#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/content_hash.hpp"
#include "clipboard/ids.hpp"
#include "common/fnv.hpp"
#include "common/random.hpp"
#include "common/siphash.hpp"

namespace pondrel::clipboard {
namespace {

std::vector<std::uint8_t> iota_bytes(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  std::iota(b.begin(), b.end(), 0);
  return b;
}

TEST(Fnv1a64, ReferenceVectors) {
  const std::pair<std::string_view, std::uint64_t> cases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"foobar", 0x85944171f73967e8ULL},
  };
  for (auto [text, value] : cases) EXPECT_EQ(fnv1a_64(text), value) << text;
  // Fed in pieces it gives the same value as whole.
  std::string_view whole = "foobar";
  auto h = fnv1a_64_update(kFnv64Offset, std::span(reinterpret_cast<const std::uint8_t*>(whole.data()), 2));
  h = fnv1a_64_update(h, std::span(reinterpret_cast<const std::uint8_t*>(whole.data()) + 2, 4));
  EXPECT_EQ(h, 0x85944171f73967e8ULL);
}

// Expected values come from a separate implementation written from the
// algorithm's description; the keyed empty-input value is the published
// SipHash-1-3 test vector.
TEST(SipHash13, ReferenceVectors) {
  const std::pair<std::string_view, std::uint64_t> zero_keys[] = {
      {"", 0xd1fba762150c532cULL},         {"a", 0x407448d2b89b1813ULL},
      {"abcdefg", 0x6db12aae9070f506ULL},  {"abcdefgh", 0x3f7b849c0b8e35eaULL},
      {"abcdefghi", 0xf89b34a3d11eb6e5ULL}, {"hello world", 0xb1b1f2e707e4ac8aULL},
  };
  for (auto [text, value] : zero_keys) {
    SipHasher13 h;
    h.write(text);
    EXPECT_EQ(h.finish(), value) << text;
  }
  const std::pair<std::size_t, std::uint64_t> keyed[] = {
      {0, 0xabac0158050fc4dcULL}, {1, 0xc9f49bf37d57ca93ULL},  {7, 0xd3927d989bb11140ULL},
      {8, 0x369095118d299a8eULL}, {15, 0xd320d86d2a519956ULL}, {63, 0x9d199062b7bbb3a8ULL},
  };
  for (auto [length, value] : keyed) {
    auto bytes = iota_bytes(length);
    SipHasher13 whole(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
    whole.write(bytes);
    EXPECT_EQ(whole.finish(), value) << length;
    // Split at every point, the stream gives the same value.
    for (std::size_t cut = 0; cut <= length; ++cut) {
      SipHasher13 split(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
      split.write(std::span(bytes).first(cut));
      split.write(std::span(bytes).subspan(cut));
      EXPECT_EQ(split.finish(), value) << length << " cut " << cut;
    }
  }
}

struct Entry {  // shaped like the wire's file entry
  std::uint64_t id;
  std::uint8_t kind;
  std::optional<std::uint64_t> parent_id;
  std::string name, relative_path;
  std::uint64_t size, checksum;
};

TEST(ContentHash, ReferenceVectors) {
  EXPECT_EQ(content_hash_text("hello"), 0x7eb700b72babbb0cULL);
  EXPECT_EQ(content_hash_text(""), 0xc9fb653299124bdcULL);
  const std::uint8_t px[] = {255, 0, 0, 255, 0, 255, 0, 128};
  EXPECT_EQ(content_hash_image_pixels(2, 1, px), 0x4d5840cb20d2059dULL);
  const ImageFormat formats[] = {1, 5};
  EXPECT_EQ(content_hash_image_offer(formats), 0x420d17973b3cfc4fULL);
  std::vector<Entry> batch{{10, 1, std::nullopt, "docs", "docs", 0, 0},
                           {11, 0, 10, "a.txt", "docs/a.txt", 42, 99}};
  EXPECT_EQ(content_hash_file_batch(batch), 0x5a7070af9992a5a8ULL);
}

TEST(ContentHash, KindsAndFieldsDoNotCollide) {
  // The same bytes as text and as a one-entry list of names differ by tag;
  // the end markers keep "ab"+"c" apart from "a"+"bc".
  std::set<std::uint64_t> seen{
      content_hash_text("ab"),
      content_hash_text("abc"),
      content_hash_file_batch(std::vector<Entry>{{1, 0, std::nullopt, "ab", "c", 0, 0}}),
      content_hash_file_batch(std::vector<Entry>{{1, 0, std::nullopt, "a", "bc", 0, 0}}),
      content_hash_file_batch(std::vector<Entry>{{1, 0, 0, "a", "bc", 0, 0}}),
      content_hash_file_batch(std::vector<Entry>{}),
  };
  EXPECT_EQ(seen.size(), 6u);
  // The checksum is not part of the batch hash.
  EXPECT_EQ(content_hash_file_batch(std::vector<Entry>{{1, 0, std::nullopt, "a", "a", 5, 1}}),
            content_hash_file_batch(std::vector<Entry>{{1, 0, std::nullopt, "a", "a", 5, 2}}));
}

// A random source that always gives the same word.
class ConstantRandom final : public RandomSource {
 public:
  explicit ConstantRandom(std::uint64_t word) : word_(word) {}
  void fill(std::span<std::uint8_t> out) override {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(word_ >> (8 * (i % 8)));
  }

 private:
  std::uint64_t word_;
};

std::vector<std::uint64_t> first_ids(IdMaker& ids, int n) {
  std::vector<std::uint64_t> out;
  for (int i = 0; i < n; ++i) out.push_back(ids.next());
  return out;
}

// Two cores that have made as many ids since they started (the same
// clipboard events) make different ones: each counts from its own start.
TEST(IdMaker, TwoProcessesWithTheSameHistoryMakeDifferentIds) {
  SeededRandom random_a(1), random_b(2);
  IdMaker a(random_a), b(random_b);
  const auto from_a = first_ids(a, 1000), from_b = first_ids(b, 1000);
  std::set<std::uint64_t> all(from_a.begin(), from_a.end());
  all.insert(from_b.begin(), from_b.end());
  EXPECT_EQ(all.size(), 2000u);
}

// Whatever the draw: never 0, growing by one, and far from wrapping around
// or from the sign bit.
TEST(IdMaker, CountsUpFromItsDrawWithoutZeroOrWrap) {
  for (const std::uint64_t draw : {std::uint64_t{0}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
    ConstantRandom random(draw);
    IdMaker ids(random);
    const auto made = first_ids(ids, 3);
    EXPECT_NE(made[0], 0u) << draw;
    EXPECT_EQ(made[1], made[0] + 1) << draw;
    EXPECT_EQ(made[2], made[0] + 2) << draw;
    EXPECT_LE(made[0], std::uint64_t{1} << 62) << draw;
  }
}

TEST(IdMaker, DistinctAcrossThreads) {
  SeededRandom random(7);
  IdMaker ids(random);
  std::vector<std::vector<std::uint64_t>> made(4);
  std::vector<std::thread> threads;
  for (auto& list : made)
    threads.emplace_back([&list, &ids] { list = first_ids(ids, 2000); });
  for (auto& t : threads) t.join();
  std::set<std::uint64_t> all;
  for (const auto& list : made) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), 8000u);
}

}  // namespace
}  // namespace pondrel::clipboard
