#include <gtest/gtest.h>

#include <climits>

#include "support/hex.hpp"
#include "wire/codec.hpp"

namespace pondrel::wire {
namespace {

using test::hex;

struct DecodeCase {
  std::string_view bytes;
  std::optional<Message> expected;  // nothing: refused
};

TEST(DecodeMessage, AcceptsAndRefusesByTheTable) {
  const std::uint64_t u64max = UINT64_MAX;
  const DecodeCase cases[] = {
      // Worked examples.
      {"0a", Heartbeat{}},
      {"01 01 04", MouseMove{-1, 2}},
      {"05 04", KeyPress{4}},
      {"08 00 00 00 00 e8 07", ScreenInfo{0, 0, 0, 0, 1000}},
      {"01 fe ff ff ff 0f ff ff ff ff 0f", MouseMove{INT_MAX, INT_MIN}},
      // No message, tags that are not ours.
      {"", std::nullopt},
      {"00", std::nullopt},
      {"14", std::nullopt},
      {"2f", std::nullopt},
      {"ff", std::nullopt},
      // Fields must be present; what follows the last one is ignored.
      {"02", std::nullopt},
      {"02 05 ff", MousePress{5}},
      // u16: above 65535 refused.
      {"0d 00 00 00 00 80 80 04", std::nullopt},
      {"0d 00 00 00 00 ff ff 03", AuthOk{"", "", "", 0, 65535}},
      // u32: five bytes at most, the fifth without its high bit; its bits
      // above bit 31 are dropped.
      {"05 ff ff ff ff 0f", KeyPress{0xFFFFFFFF}},
      {"05 ff ff ff ff 7f", KeyPress{0xFFFFFFFF}},
      {"05 ff ff ff ff 80 01", std::nullopt},
      {"05 ff ff ff", std::nullopt},
      // u64: ten bytes at most, the same rules.
      {"2d ff ff ff ff ff ff ff ff ff 01", ClipTextEnd{u64max}},
      {"2d ff ff ff ff ff ff ff ff ff 7f", ClipTextEnd{u64max}},
      {"2d ff ff ff ff ff ff ff ff ff 81 01", std::nullopt},
      // Bools, kinds and markers are 0 or 1 only.
      {"27 01 00 05 06", ScreenShareState{true, false, 5, 6}},
      {"27 02 00 05 06", std::nullopt},
      {"20 01 00 01", ClipFilesOffer{1, {}, true}},
      {"20 01 00 02", std::nullopt},
      {"20 01 01 07 02 00 00 00 00 00 00", std::nullopt},
      {"20 01 01 07 01 01 03 01 61 00 09 08 00",
       ClipFilesOffer{1, {ClipFileEntry{7, ClipFileKind::Directory, 3, "a", "", 9, 8}}, false}},
      {"15 01 02 02 03", std::nullopt},
      {"15 01 02 01 09 03", ClipFilesRequest{1, 2, 9, 3}},
      // A list count far beyond the input.
      {"13 c0 84 3d", std::nullopt},
      {"13 02 01 61 00", ClipFileList{{"a", ""}}},
      // Socket addresses: family 4 or 6, octets present.
      {"22 01 67 00 04 7f 00 00 01 a5 9b 01 01 a5 9b 01",
       Discovery{"g", "", SocketAddr::v4(127, 0, 0, 1, 19877), {19877}}},
      {"22 00 00 05 7f 00 00 01 00 00", std::nullopt},
      {"22 00 00 04 7f 00", std::nullopt},
      {"22 00 00 06 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 35 00",
       Discovery{"", "", SocketAddr::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 53), {}}},
      // Strings must be UTF-8; the same bytes as raw bytes are fine.
      {"0f 02 c3 a9", ClipText{"\xC3\xA9"}},
      {"0f 02 c3 28", std::nullopt},
      {"0f 03 c3 a9", std::nullopt},
      {"2c 01 00 02 c3 28", ClipTextChunk{1, 0, {0xC3, 0x28}}},
      // InputFocus's trailing source: missing, empty or unreadable is absent.
      {"07 01 61 02 04", InputFocus{"a", 1, 2, std::nullopt}},
      {"07 01 61 02 04 00", InputFocus{"a", 1, 2, std::nullopt}},
      {"07 01 61 02 04 05 62", InputFocus{"a", 1, 2, std::nullopt}},
      {"07 01 61 02 04 02 c3 28", InputFocus{"a", 1, 2, std::nullopt}},
      {"07 01 61 02 04 01 62", InputFocus{"a", 1, 2, "b"}},
      {"07 01 61 02", std::nullopt},
      // A Routed payload is kept as bytes, decodable or not.
      {"28 00 00 00 10 00 01 14", Routed{"", 0, std::nullopt, 16, std::nullopt, {0x14}}},
      {"28 00 00 00 10 00 05 01", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = decode_message(hex(c.bytes));
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.bytes;
    if (got) {
      EXPECT_TRUE(*got == *c.expected) << c.bytes;
    }
  }
}

// Fills every field of a message through its own field table: the highest
// values (with multi-byte UTF-8, present optionals, non-empty lists) or the
// lowest (minimum i32, zero, empty, absent).
struct Filler {
  bool high;

  template <class T>
  void operator()(std::string_view, T& f, FieldOptions = {}) { fill(f); }

  void fill(std::uint8_t& v) { v = high ? 0xFF : 0; }
  void fill(bool& v) { v = high; }
  void fill(std::uint16_t& v) { v = high ? 0xFFFF : 0; }
  void fill(std::uint32_t& v) { v = high ? UINT32_MAX : 0; }
  void fill(std::uint64_t& v) { v = high ? UINT64_MAX : 0; }
  void fill(std::int32_t& v) { v = high ? INT32_MAX : INT32_MIN; }
  void fill(std::string& s) { s = high ? "Zo\xC3\xAB \"q\"\n \xF0\x9F\x99\x82" : ""; }
  void fill(std::vector<std::uint8_t>& b) {
    b.clear();
    if (high)
      for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
  }
  void fill(std::array<std::uint8_t, 32>& a) { a.fill(high ? 0xFF : 0); }
  void fill(SocketAddr& a) {
    std::array<std::uint8_t, 16> ip;
    ip.fill(0xFF);
    a = high ? SocketAddr::v6(ip, 65535) : SocketAddr::v4(0, 0, 0, 0, 0);
  }
  void fill(LayoutScreenId& id) {
    if (!high) {
      id.value = LayoutScreenId::Local{};
      return;
    }
    LayoutScreenId::Peer p;
    fill(p.device_id);
    fill(p.addr);
    id.value = p;
  }
  template <class E>
    requires std::is_enum_v<E>
  void fill(E& e) { e = static_cast<E>(high ? 1 : 0); }
  template <class T>
  void fill(std::optional<T>& o) {
    o.reset();
    if (!high) return;
    T v{};
    fill(v);
    o = std::move(v);
  }
  template <class T>
  void fill(std::vector<T>& list) {
    list.clear();
    for (int i = 0; high && i < 3; ++i) {
      T v{};
      fill(v);
      list.push_back(std::move(v));
    }
  }
  template <HasFieldTable R>
  void fill(R& rec) { FieldTable<R>::visit(rec, *this); }
};

std::vector<Message> every_variant(bool high) {
  std::vector<Message> out;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          std::variant_alternative_t<I, Message> v{};
          Filler f{high};
          f.fill(v);
          out.emplace_back(std::in_place_index<I>, std::move(v));
        }(),
        ...);
  }(std::make_index_sequence<kMessageVariantCount>{});
  return out;
}

TEST(EncodeMessage, EveryVariantRoundTripsAtItsExtremes) {
  for (bool high : {true, false}) {
    for (const Message& m : every_variant(high)) {
      SCOPED_TRACE(std::string(message_kind_name(m)) + (high ? " high" : " low"));
      auto bytes = encode_message(m);
      ASSERT_FALSE(bytes.empty());
      EXPECT_EQ(bytes[0], message_tag(m));
      auto back = decode_message(bytes);
      ASSERT_TRUE(back);
      EXPECT_TRUE(*back == m);
      // Bytes behind a message never change it.
      bytes.insert(bytes.end(), {0xFF, 0x00, 0x07});
      back = decode_message(bytes);
      ASSERT_TRUE(back);
      EXPECT_TRUE(*back == m);
    }
  }
}

TEST(EncodeMessage, TruncatedEncodingsAreRefused) {
  // Every field is required, so every strict prefix is refused; only
  // InputFocus accepts any cut inside its trailing String.
  for (const Message& m : every_variant(true)) {
    auto bytes = encode_message(m);
    std::size_t required = bytes.size();
    if (const auto* focus = std::get_if<InputFocus>(&m)) {
      InputFocus bare = *focus;
      bare.source_device_id.reset();
      required = encode_message(bare).size() - 1;  // without the empty String
    }
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      EXPECT_EQ(decode_message(std::span(bytes).first(n)).has_value(), n >= required)
          << message_kind_name(m) << " prefix " << n << " of " << bytes.size();
    }
  }
}

TEST(EncodeMessage, WireFormsOfSpecialFields) {
  // An InputFocus source that is present but empty travels as the empty
  // String and reads back as absent.
  auto bytes = encode_message(InputFocus{"a", 1, 2, ""});
  EXPECT_EQ(bytes, hex("07 01 61 02 04 00"));
  EXPECT_FALSE(std::get<InputFocus>(*decode_message(bytes)).source_device_id);

  // IPv6 flow information and scope id are not carried.
  std::array<std::uint8_t, 16> ip{0xFE, 0x80};
  Discovery d{"g", "d", SocketAddr::v6(ip, 9, 77, 5), {}};
  auto back = std::get<Discovery>(*decode_message(encode_message(d)));
  EXPECT_EQ(back.addr, SocketAddr::v6(ip, 9, 0, 0));
}

// The frame writer seals a chunk's payload from the message itself: the
// head and the bytes left out of it must make the one encoding, whose
// length is told without it.
TEST(EncodeMessageHead, HeadThenTailIsTheWholeEncoding) {
  const std::vector<std::uint8_t> payload(300, 0x5A);
  struct Case {
    Message m;
    std::size_t tail;
  };
  const Case cases[] = {
      {ClipFileChunk{1, 2, 3, 4, payload}, payload.size()},
      {ClipTextChunk{7, 8, {}}, 0},
      {ClipImageOffer{9, {1, 2, 3}}, 3},
      {Routed{"dev", 5, std::nullopt, 2, std::string("t"), payload}, payload.size()},
      {Heartbeat{}, 0},
      {MouseMove{-1, 2}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> joined{0xEE};  // appended to, like a reused buffer
    const auto tail = encode_message_head(c.m, joined);
    EXPECT_EQ(tail.size(), c.tail) << message_kind_name(c.m);
    joined.insert(joined.end(), tail.begin(), tail.end());
    auto whole = encode_message(c.m);
    whole.insert(whole.begin(), 0xEE);
    EXPECT_EQ(joined, whole) << message_kind_name(c.m);
    EXPECT_EQ(encoded_message_size(c.m), whole.size() - 1) << message_kind_name(c.m);
  }
}

}  // namespace
}  // namespace pondrel::wire
