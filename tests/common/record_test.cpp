#include "common/record.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/allocation_hook.hpp"

namespace pondrel::record {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Colour : std::uint32_t { Red, Green, Blue };
constexpr std::uint32_t record_variant_count(Colour) { return 3; }

struct Inner {
  std::uint16_t a = 0;
  std::string s;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.a);
    v(self.s);
  }
  bool operator==(const Inner&) const = default;
};

struct Empty {
  template <class S, class V>
  static void visit_fields(S&, V&&) {}
  bool operator==(const Empty&) const = default;
};

using Choice = std::variant<Empty, Inner>;

struct Everything {
  bool flag = false;
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::int32_t i32 = 0;
  std::uint64_t u64 = 0;
  u128 big = 0;
  std::string text;
  std::optional<std::uint32_t> maybe;
  Colour colour = Colour::Red;
  std::vector<std::vector<std::uint8_t>> nested;
  Choice choice;
  SocketAddr addr;
  template <class S, class V>
  static void visit_fields(S& self, V&& v) {
    v(self.flag), v(self.u8), v(self.u16), v(self.u32), v(self.i32), v(self.u64), v(self.big);
    v(self.text), v(self.maybe), v(self.colour), v(self.nested), v(self.choice), v(self.addr);
  }
  bool operator==(const Everything&) const = default;
};

Bytes hex(std::string_view h) {
  Bytes out;
  std::string digits;
  for (char c : h)
    if (c != ' ') digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

template <class T>
void expect_golden(const T& value, std::string_view expected_hex) {
  Bytes want = hex(expected_hex);
  EXPECT_EQ(encode(value), want);
  EXPECT_EQ(encoded_size(value), want.size());
  auto back = decode<T>(want);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, value);
  // Trailing bytes after a record are ignored.
  Bytes longer = want;
  longer.push_back(0xAB);
  auto again = decode<T>(longer);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, value);
}

TEST(RecordEncoding, GoldenBytesOfEveryKind) {
  expect_golden(true, "01");
  expect_golden(false, "00");
  expect_golden(std::uint8_t{0xFE}, "fe");
  expect_golden(std::uint16_t{0x1234}, "3412");
  expect_golden(std::uint32_t{0xDEADBEEF}, "efbeadde");
  expect_golden(std::int32_t{-2}, "feffffff");
  expect_golden(std::uint64_t{1}, "0100000000000000");
  expect_golden(static_cast<u128>(1) << 64 | 2, "0200000000000000 0100000000000000");
  expect_golden(std::string(), "0000000000000000");
  expect_golden(std::string("hé"), "0300000000000000 68c3a9");
  expect_golden(std::optional<std::uint16_t>{}, "00");
  expect_golden(std::optional<std::uint16_t>{7}, "01 0700");
  expect_golden(Colour::Blue, "02000000");
  expect_golden(std::vector<std::vector<std::uint8_t>>{{1, 2}, {}},
                "0200000000000000 0200000000000000 0102 0000000000000000");
  expect_golden(Choice{Empty{}}, "00000000");
  expect_golden(Choice{Inner{5, "x"}}, "01000000 0500 0100000000000000 78");
  expect_golden(SocketAddr::v4(192, 168, 1, 2, 19877), "00000000 c0a80102 a54d");
  std::array<std::uint8_t, 16> v6{};
  v6[15] = 1;
  expect_golden(SocketAddr::v6(v6, 80), "01000000 00000000000000000000000000000001 5000");
}

TEST(RecordEncoding, SocketAddressSizesAndDroppedScope) {
  std::array<std::uint8_t, 16> v6{0xfe, 0x80};
  auto with_scope = SocketAddr::v6(v6, 443, 9, 3);
  auto bytes = encode(with_scope);
  EXPECT_EQ(bytes.size(), 22u);
  EXPECT_EQ(encode(SocketAddr::v4(1, 2, 3, 4, 5)).size(), 10u);
  auto back = decode<SocketAddr>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->scope_id, 0u);
  EXPECT_EQ(back->flowinfo, 0u);
  EXPECT_EQ(back->ip, v6);
  EXPECT_EQ(back->port, 443);
}

TEST(RecordEncoding, RoundTripOfANestedRecord) {
  Everything e;
  e.flag = true;
  e.u8 = 255;
  e.u16 = 65535;
  e.u32 = std::numeric_limits<std::uint32_t>::max();
  e.i32 = std::numeric_limits<std::int32_t>::min();
  e.u64 = std::numeric_limits<std::uint64_t>::max();
  e.big = ~static_cast<u128>(0);
  e.text = "日本語";
  e.maybe = 0;
  e.colour = Colour::Green;
  e.nested = {{}, {9}};
  e.choice = Inner{1, ""};
  e.addr = SocketAddr::v4(127, 0, 0, 1, 1);
  auto bytes = encode(e);
  EXPECT_EQ(bytes.size(), encoded_size(e));
  auto back = decode<Everything>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, e);
  // Every strict prefix is refused: truncation anywhere is an error.
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(decode<Everything>(std::span(bytes.data(), n))) << "prefix " << n;
}

struct Refusal {
  const char* name;
  std::function<bool()> decodes;
};

TEST(RecordEncoding, RefusedInputs) {
  const std::vector<Refusal> cases = {
      {"bool byte 2", [] { return decode<bool>(hex("02")).has_value(); }},
      {"optional tag 2", [] { return decode<std::optional<std::uint8_t>>(hex("02 07")).has_value(); }},
      {"enum index out of range", [] { return decode<Colour>(hex("03000000")).has_value(); }},
      {"variant index out of range", [] { return decode<Choice>(hex("02000000")).has_value(); }},
      {"socket address variant 2", [] { return decode<SocketAddr>(hex("02000000 7f000001 0100")).has_value(); }},
      {"invalid utf-8", [] { return decode<std::string>(hex("0200000000000000 c328")).has_value(); }},
      {"utf-8 surrogate", [] { return decode<std::string>(hex("0300000000000000 eda080")).has_value(); }},
      {"overlong utf-8", [] { return decode<std::string>(hex("0200000000000000 c080")).has_value(); }},
      {"string longer than input", [] { return decode<std::string>(hex("0500000000000000 6162")).has_value(); }},
      {"short u32", [] { return decode<std::uint32_t>(hex("010203")).has_value(); }},
      {"short count", [] { return decode<std::vector<std::uint8_t>>(hex("01000000")).has_value(); }},
      {"list ends early", [] { return decode<std::vector<std::uint16_t>>(hex("0300000000000000 0100 0200")).has_value(); }},
      {"bad element", [] { return decode<std::vector<bool>>(hex("0200000000000000 01 05")).has_value(); }},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.decodes()) << c.name;
}

// A count the input can't hold costs nothing: whatever a short input
// announces, the decode fails having asked for no block larger than what its
// own bytes could fill (the cap alone would let each list take 1 MiB).
TEST(RecordEncoding, AHugeCountCostsWhatTheBytesHoldNotWhatItAnnounces) {
  struct Case {
    const char* name;
    const char* input;
    std::function<bool(const Bytes&)> decodes;
  };
  const std::vector<Case> cases = {
      {"strings", "ffffffffffffffff 0100000000000000 78",
       [](const Bytes& b) { return decode<std::vector<std::string>>(b).has_value(); }},
      {"list of lists", "ffffffffffffffff ffffffffffffffff",
       [](const Bytes& b) { return decode<std::vector<std::vector<std::string>>>(b).has_value(); }},
      {"records", "0000ffffffffffff ffff000000000000",
       [](const Bytes& b) { return decode<std::vector<Everything>>(b).has_value(); }},
      {"optional addresses", "ffffffffffffff00 0000000000000000",
       [](const Bytes& b) { return decode<std::vector<std::optional<SocketAddr>>>(b).has_value(); }},
      {"unordered set", "ffffffffffffffff 0100000000000000",
       [](const Bytes& b) { return decode<std::unordered_set<std::string>>(b).has_value(); }},
  };
  for (const auto& c : cases) {
    Bytes bytes = hex(c.input);
    test::watch_allocations(true);
    bool decoded = c.decodes(bytes);
    test::watch_allocations(false);
    EXPECT_FALSE(decoded) << c.name;
    EXPECT_LE(test::largest_allocation(), 1024u) << c.name;
  }
  // The cap still bounds a long input's list.
  EXPECT_EQ(list_reserve_cap<std::string>(), (1u << 20) / sizeof(std::string));
  EXPECT_EQ(list_reserve_cap<std::uint8_t>(), 1u << 20);
}

// The count is held against the fewest bytes an element can take, so a list
// of smallest elements that just fits still decodes and one more does not.
TEST(RecordEncoding, ACountTheBytesJustHoldDecodes) {
  EXPECT_EQ(Codec<Everything>::min_size(), encoded_size(Everything{}));
  EXPECT_EQ(Codec<Choice>::min_size(), 4u);
  Bytes two = hex("0200000000000000 00000000 01000000 0000 0000000000000000");
  auto choices = decode<std::vector<Choice>>(two);
  ASSERT_TRUE(choices);
  EXPECT_EQ(*choices, (std::vector<Choice>{Empty{}, Inner{}}));
  two[0] = 3;
  EXPECT_FALSE(decode<std::vector<Choice>>(two));
  EXPECT_FALSE(decode<std::vector<std::uint16_t>>(hex("0300000000000000 0100 0200 03")));
}

}  // namespace
}  // namespace pondrel::record
