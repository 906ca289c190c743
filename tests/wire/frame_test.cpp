#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "crypto/aead.hpp"
#include "support/hex.hpp"
#include "wire/codec.hpp"
#include "wire/frame.hpp"

namespace pondrel::wire {
namespace {

using test::hex;
using test::to_hex;

const NoncePrefix kPrefix{1, 2, 3, 4, 5, 6, 7, 8};

crypto::Key key_from(std::uint8_t first) {
  crypto::Key k;
  for (std::size_t i = 0; i < k.bytes.size(); ++i) k.bytes[i] = static_cast<std::uint8_t>(first + i);
  return k;
}
const crypto::Key kKey = key_from(0);

std::vector<std::uint8_t> frame_bytes(const Message& m, std::uint32_t counter,
                                      const crypto::Key& key = kKey) {
  FrameWriter w(kPrefix, counter);
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(write_encrypted_frame(w, key, m, out));
  return out;
}

std::vector<Message> read_all(FrameReader& r) {
  std::vector<Message> got;
  while (auto m = read_encrypted_frame(r, kKey)) got.push_back(std::move(*m));
  return got;
}

// What a reader hands out when the stream arrives `chunk` bytes at a time.
std::vector<Message> read_in_chunks(FrameReader& r, std::span<const std::uint8_t> stream, std::size_t chunk) {
  std::vector<Message> got;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    r.feed(stream.subspan(at, std::min(chunk, stream.size() - at)));
    for (auto& m : read_all(r)) got.push_back(std::move(m));
  }
  return got;
}

TEST(FrameHello, CrossesInBothDirectionsAndKeepsWhatFollows) {
  SeededRandom rnd(7);
  NoncePrefix a = draw_nonce_prefix(rnd), b = draw_nonce_prefix(rnd);
  auto hello_a = encode_frame_hello(a);
  EXPECT_EQ(to_hex(std::span(hello_a).first(4)), "50444e31");  // "PDN1"

  // Both sides write first, then read; B's first frame came with its hello.
  auto hello_b = encode_frame_hello(b);
  std::vector<std::uint8_t> from_b(hello_b.begin(), hello_b.end());
  FrameWriter writer_b(b);
  ASSERT_TRUE(write_encrypted_frame(writer_b, kKey, KeyPress{4}, from_b));
  auto link_a = make_frame_link(a, from_b);
  ASSERT_TRUE(link_a);
  EXPECT_EQ(link_a->reader.peer_prefix(), b);
  EXPECT_EQ(link_a->writer.prefix(), a);
  auto m = read_encrypted_frame(link_a->reader, kKey);
  ASSERT_TRUE(m);
  EXPECT_TRUE(*m == Message(KeyPress{4}));

  auto bad = hello_a;
  bad[3] = '2';
  EXPECT_EQ(parse_frame_hello(bad).error().text, "bad frame hello");
  EXPECT_EQ(parse_frame_hello(bad).error().kind, ErrorKind::InvalidData);
  EXPECT_EQ(parse_frame_hello(std::span(hello_a).first(11)).error().text, "early eof");
  EXPECT_EQ(parse_frame_hello(std::span(hello_a).first(11)).error().kind, ErrorKind::UnexpectedEof);
}

TEST(FrameWriter, FirstHeartbeatIsTheExpectedBytes) {
  // Computed independently with Python's cryptography package
  // (ChaCha20Poly1305, key 00..1f, nonce 01..08 ‖ counter).
  FrameWriter w(kPrefix);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(write_encrypted_frame(w, kKey, Heartbeat{}, out));
  EXPECT_EQ(to_hex(out), "504415" "00000000" "d4e811223b5dc7d8b922feae8bdf8e660a");
  const FrameInfo& info = w.last_frame();
  EXPECT_EQ(info.plain_bytes, 1u);
  EXPECT_EQ(info.encrypted_bytes, 17u);
  EXPECT_EQ(info.payload_bytes, 21u);
  EXPECT_EQ(info.wire_bytes, 24u);
  EXPECT_EQ(info.counter, 0u);

  out.clear();
  ASSERT_TRUE(write_encrypted_frame(w, kKey, Heartbeat{}, out));
  EXPECT_EQ(to_hex(out), "504415" "01000000" "5ef17660c1e109ac31320f4f776f06471d");
}

TEST(FrameWriter, CounterExhaustionAndTheSizeBound) {
  FrameWriter w(kPrefix, 0xFFFFFFFE);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(write_encrypted_frame(w, kKey, Heartbeat{}, out));
  EXPECT_EQ(to_hex(std::span(out).subspan(3, 4)), "feffffff");
  out.clear();
  auto r = write_encrypted_frame(w, kKey, Heartbeat{}, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "frame nonce exhausted; reconnect required");
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidData);
  EXPECT_TRUE(out.empty());

  // ClipTextChunk{0, 0, data}: plaintext = data + 6 bytes, L = plaintext + 20.
  const std::size_t largest = kMaxFrameLength - 26;
  FrameWriter big(kPrefix);
  std::vector<std::uint8_t> stream;
  ASSERT_TRUE(write_encrypted_frame(big, kKey, ClipTextChunk{0, 0, std::vector<std::uint8_t>(largest, 7)}, stream));
  EXPECT_EQ(big.last_frame().payload_bytes, kMaxFrameLength);
  auto too_large = write_encrypted_frame(big, kKey, ClipTextChunk{0, 0, std::vector<std::uint8_t>(largest + 1, 7)}, stream);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().text, "message too large");
  EXPECT_EQ(too_large.error().kind, ErrorKind::InvalidInput);
  EXPECT_EQ(big.send_counter(), 2u);  // a refused message still used its counter

  // The largest frame a writer sends is one every reader takes.
  FrameReader reader(kPrefix);
  reader.feed(stream);
  auto m = read_encrypted_frame(reader, kKey);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::get<ClipTextChunk>(*m).data.size(), largest);
  EXPECT_EQ(reader.buffered(), 0u);
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Any plaintext sealed as a frame of this link, as a peer that speaks
// messages this reader may not know would send it.
std::vector<std::uint8_t> sealed_plaintext_frame(const std::vector<std::uint8_t>& plain, std::uint32_t counter) {
  std::array<std::uint8_t, 5> length{};
  const std::size_t n = encode_frame_length(static_cast<std::uint32_t>(plain.size() + 20), length);
  // Room for the whole frame at once: growing a two-byte vector by a range
  // is what GCC 12's bounds check misreads at -O2.
  std::vector<std::uint8_t> out;
  out.reserve(2 + n + 4 + plain.size() + crypto::kTagSize);
  out.push_back('P');
  out.push_back('D');
  out.insert(out.end(), length.begin(), length.begin() + n);
  crypto::Nonce nonce{1, 2, 3, 4, 5, 6, 7, 8};
  for (std::size_t i = 0; i < 4; ++i) {
    nonce[8 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
    out.push_back(nonce[8 + i]);
  }
  crypto::seal_append(kKey, nonce, plain, out);
  return out;
}

TEST(FrameReader, SkipsBadBytesAndStillReadsTheNextFrame) {
  struct Case {
    std::string_view name;
    std::vector<std::uint8_t> before;  // what the stream carries before the good frame
  };
  auto flip = [](std::vector<std::uint8_t> b, std::size_t at) {
    b[at] ^= 0x01;
    return b;
  };
  const auto heartbeat = frame_bytes(Heartbeat{}, 3);
  const Case cases[] = {
      {"garbage", hex("00 11 22 50 33 44 50 50 55 66")},
      {"lone marker halves", hex("44 44 50 50 50")},
      {"5th length byte 16", hex("50 44 80 80 80 80 10 00 00 00 00")},
      {"all length bytes continue", hex("50 44 80 80 80 80 80 00")},
      {"length 0x100001", hex("50 44 81 80 40 00 00 00 00")},
      {"undersized length 3", hex("50 44 03 00 00 00")},
      {"length 4, nothing sealed", hex("50 44 04 00 00 00 00")},
      {"length 19, short of a tag", cat({hex("50 44 13"), std::vector<std::uint8_t>(19, 0)})},
      {"wrong key", frame_bytes(Heartbeat{}, 3, key_from(1))},
      {"flipped counter bit", flip(heartbeat, 3)},
      {"flipped sealed bit", flip(heartbeat, 10)},
      {"flipped tag bit", flip(heartbeat, heartbeat.size() - 1)},
      {"plaintext frame", hex("50 44 05 03 00 00 00 0a")},
      {"opens, but tag 20", sealed_plaintext_frame({0x14}, 3)},
      {"a frame cut short", std::vector<std::uint8_t>(heartbeat.begin(), heartbeat.end() - 5)},
  };
  const Message good = KeyPress{0x2C};
  for (const auto& c : cases) {
    auto stream = cat({c.before, frame_bytes(good, 4)});
    for (std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{5}}) {
      FrameReader r(kPrefix);
      const auto got = read_in_chunks(r, stream, chunk);
      ASSERT_EQ(got.size(), 1u) << c.name << " chunk " << chunk;
      EXPECT_TRUE(got[0] == good) << c.name;
      EXPECT_EQ(r.last_frame().counter, 4u) << c.name;
      EXPECT_LE(r.buffered(), 1u) << c.name;
    }
  }
}

TEST(FrameReader, RefusesReplayedAndReorderedFrames) {
  auto first = frame_bytes(KeyPress{1}, 5);
  auto stream = cat({first, frame_bytes(KeyPress{2}, 3), first, frame_bytes(KeyPress{3}, 6), frame_bytes(KeyPress{4}, 6)});
  FrameReader r(kPrefix);
  r.feed(stream);
  auto got = read_all(r);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0] == Message(KeyPress{1}));
  EXPECT_TRUE(got[1] == Message(KeyPress{3}));
  EXPECT_EQ(r.buffered(), 0u);
}

// Repeated 5-byte headers announcing 1 MiB: once the first megabyte is in,
// every 5 bytes complete another candidate, each a 1 MiB seal to check. The
// reader checks a few and then refuses the stream; frames that open between
// failures keep it reading.
TEST(FrameReader, RefusesAStreamAfterAFewFramesInARowFailToOpen) {
  const auto fake = hex("50 44 80 80 40");  // "PD", L = 0x100000
  std::vector<std::uint8_t> flood;
  while (flood.size() < (std::size_t{1} << 20) + 64 * fake.size()) flood.insert(flood.end(), fake.begin(), fake.end());
  FrameReader r(kPrefix);
  for (std::size_t at = 0; at < flood.size(); at += 4096) {
    r.feed(std::span(flood).subspan(at, std::min<std::size_t>(4096, flood.size() - at)));
    EXPECT_FALSE(read_encrypted_frame(r, kKey));
    if (r.refusing()) break;
  }
  ASSERT_TRUE(r.refusing());
  EXPECT_EQ(r.discards().frames_skipped, kMaxFailedFramesInARow);
  // A byte for each frame that failed, and the rest of each fake header on
  // the way to the next marker.
  EXPECT_EQ(r.discards().bytes_discarded, 5 * kMaxFailedFramesInARow - 4);
  // Refused: a good frame fed now is neither kept nor handed out.
  const std::size_t held = r.buffered();
  r.feed(frame_bytes(Heartbeat{}, 0));
  EXPECT_EQ(r.buffered(), held);
  EXPECT_FALSE(read_encrypted_frame(r, kKey));

  // Failures with good frames between them: the count starts again.
  const auto bad = frame_bytes(Heartbeat{}, 1, key_from(9));
  std::vector<std::uint8_t> stream;
  for (std::uint32_t counter = 0; counter < 3; ++counter) {
    for (unsigned i = 0; i + 1 < kMaxFailedFramesInARow; ++i) stream.insert(stream.end(), bad.begin(), bad.end());
    const auto good = frame_bytes(KeyPress{4}, counter);
    stream.insert(stream.end(), good.begin(), good.end());
  }
  FrameReader mixed(kPrefix);
  mixed.feed(stream);
  EXPECT_EQ(read_all(mixed).size(), 3u);
  EXPECT_FALSE(mixed.refusing());
  EXPECT_EQ(mixed.discards().frames_skipped, 3 * (kMaxFailedFramesInARow - 1));
}

// An authentic frame whose message this reader cannot decode (a kind a
// newer peer speaks, or a body it cannot parse) is passed over whole:
// nothing inside it is searched for markers, it is not a failure, and any
// number of them in a row leave the link reading.
TEST(FrameReader, PassesOverAuthenticFramesItCannotDecodeWhole) {
  auto plaintext = [](std::uint8_t tag, std::size_t size) {
    std::vector<std::uint8_t> p(size);
    for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>(i * 131 + 7);
    p[0] = tag;
    return p;
  };
  struct Case {
    std::string_view name;
    std::vector<std::uint8_t> plain;
  };
  const Case cases[] = {
      {"tag 0", {0}},
      {"unused tag 20", plaintext(20, 40)},
      {"tag past the last kind, 256 KiB", plaintext(200, 256 * 1024)},
      {"tag past the last kind, the largest frame", plaintext(47, kMaxFrameLength - 20)},
      {"a known kind cut short", {KeyPress::kTag, 0x80}},
  };
  const Message good = KeyPress{0x2C};
  constexpr std::uint32_t kInARow = 2 * kMaxFailedFramesInARow;
  for (const auto& c : cases) {
    std::vector<std::uint8_t> stream;
    for (std::uint32_t counter = 0; counter < kInARow; ++counter) {
      const auto frame = sealed_plaintext_frame(c.plain, counter);
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const auto last = frame_bytes(good, kInARow);
    stream.insert(stream.end(), last.begin(), last.end());
    for (std::size_t chunk : {stream.size(), std::size_t{4096}}) {
      FrameReader r(kPrefix);
      const auto got = read_in_chunks(r, stream, chunk);
      ASSERT_EQ(got.size(), 1u) << c.name << " chunk " << chunk;
      EXPECT_TRUE(got[0] == good) << c.name;
      EXPECT_FALSE(r.refusing()) << c.name;
      EXPECT_EQ(r.discards().frames_skipped, 0u) << c.name;
      EXPECT_EQ(r.discards().bytes_discarded, 0u) << c.name;
      EXPECT_EQ(r.last_frame().counter, kInARow) << c.name;
      EXPECT_EQ(r.buffered(), 0u) << c.name;
    }
  }
  // Such a frame replayed is still a replay.
  const auto unknown = sealed_plaintext_frame({20}, 3);
  auto replayed = cat({unknown, frame_bytes(good, 4), unknown});
  FrameReader r(kPrefix);
  r.feed(replayed);
  EXPECT_EQ(read_all(r).size(), 1u);
  EXPECT_EQ(r.discards().frames_skipped, 1u);
}

TEST(FrameReader, WaitsForAFrameItsHeaderAnnounces) {
  // L = 0x100000 is a length the reader accepts: it waits, keeping the bytes.
  auto header = hex("50 44 80 80 40 00 00 00 00");
  FrameReader r(kPrefix);
  r.feed(header);
  EXPECT_FALSE(read_encrypted_frame(r, kKey));
  EXPECT_EQ(r.buffered(), header.size());
  // Garbage with no marker keeps only its last byte.
  FrameReader g(kPrefix);
  g.feed(hex("01 02 03 50"));
  EXPECT_FALSE(read_encrypted_frame(g, kKey));
  EXPECT_EQ(g.buffered(), 1u);
  g.feed(frame_bytes(Heartbeat{}, 0));
  EXPECT_TRUE(read_encrypted_frame(g, kKey));
}

}  // namespace
}  // namespace pondrel::wire
