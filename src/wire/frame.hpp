#pragma once
// The byte stream of a peer connection: one 12-byte frame hello each way,
// then encrypted frames, each holding one message:
//
//   hello: "PDN1" ‖ 8-byte nonce prefix (new random bytes per connection)
//   frame: "PD" ‖ L (LEB128, 1..5 bytes) ‖ counter (u32 LE) ‖ sealed message
//
// L counts the counter and the sealed bytes. Sealing is ChaCha20-Poly1305
// (IETF) under the caller's key, nonce = sender's prefix ‖ counter bytes.
//
// No I/O here: the writer appends frames to a byte buffer, the reader is fed
// the bytes as they arrive and hands out frames, so the connection code
// decides how bytes move (asio, blocking sockets, tests).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/error.hpp"
#include "common/random.hpp"
#include "crypto/key.hpp"
#include "wire/message.hpp"

namespace pondrel::wire {

inline constexpr std::array<std::uint8_t, 4> kHelloMagic{'P', 'D', 'N', '1'};
inline constexpr std::size_t kHelloSize = 12;
inline constexpr std::array<std::uint8_t, 2> kFrameMarker{'P', 'D'};
inline constexpr std::uint32_t kMinFrameLength = 4;         // the counter alone
inline constexpr std::uint32_t kMaxFrameLength = 0x100000;  // 1 MiB, on both sides
inline constexpr std::uint32_t kLastUsableCounter = 0xFFFFFFFE;

using NoncePrefix = std::array<std::uint8_t, 8>;

NoncePrefix draw_nonce_prefix(RandomSource& random);
std::array<std::uint8_t, kHelloSize> encode_frame_hello(const NoncePrefix& prefix);
// The peer's prefix from the first 12 bytes received. Fewer than 12 bytes
// (the connection ended): "early eof"; another magic: "bad frame hello".
Result<NoncePrefix> parse_frame_hello(std::span<const std::uint8_t> received);

// Writes L in shortest LEB128 form; gives the number of bytes (1 to 5).
std::size_t encode_frame_length(std::uint32_t length, std::array<std::uint8_t, 5>& out);

// Facts of the last frame written or read, for trace and wire-size logs.
struct FrameInfo {
  std::size_t plain_bytes = 0;      // the encoded message
  std::size_t encrypted_bytes = 0;  // plain_bytes + 16
  std::size_t payload_bytes = 0;    // L
  std::size_t wire_bytes = 0;       // the whole frame
  std::optional<std::uint32_t> counter;  // absent until the first frame
};

// The sending half of a link. Counters go up strictly and are never reused,
// not even after a failed write; after 0xFFFFFFFE only a new connection
// (new hello, new prefix) can send.
class FrameWriter {
 public:
  explicit FrameWriter(const NoncePrefix& local_prefix, std::uint32_t send_counter = 0)
      : prefix_(local_prefix), counter_(send_counter) {}

  const NoncePrefix& prefix() const { return prefix_; }
  std::uint32_t send_counter() const { return counter_; }
  const FrameInfo& last_frame() const { return last_; }

  // Appends one frame to out; on error out is unchanged. Errors: "frame
  // nonce exhausted; reconnect required" (invalid data), "message too large"
  // (invalid input: L would exceed the 1 MiB every reader accepts).
  friend Result<void> write_encrypted_frame(FrameWriter& w, const crypto::Key& key,
                                            const Message& m, std::vector<std::uint8_t>& out);

 private:
  NoncePrefix prefix_;
  std::uint32_t counter_;
  FrameInfo last_;
  std::vector<std::uint8_t> plain_;  // reused for every frame
};

// Candidate frames in a row that may fail the seal check (or repeat an old
// counter) before a reader gives up on its stream. TCP delivers a peer's
// bytes intact and each side writes whole frames under the key the other
// reads with, so an honest peer never sends one; a failure means foreign or
// damaged bytes. Four still lets the resync skip one damaged frame and a few
// false markers the search finds inside it, while a sender without the key
// can make a connection check at most four announced frames (at most 4 MiB
// of tag work) before it is closed: repeating 5-byte headers that announce
// 1 MiB would otherwise cost a 1 MiB check for every 5 bytes sent.
inline constexpr unsigned kMaxFailedFramesInARow = 4;

// What a reader threw away, for the line that closes a connection.
struct FrameDiscards {
  std::uint64_t frames_skipped = 0;   // headers rejected and frames that did not open
  std::uint64_t bytes_discarded = 0;  // bytes dropped while searching for a frame
};

// The receiving half of a link. Damaged, foreign or unauthentic bytes cost
// one byte each and the search for the next marker goes on; a frame that
// authenticates but whose counter is not above the last accepted one (a
// replay) is skipped whole. After kMaxFailedFramesInARow such frames with no
// good one between, the reader refuses the stream: it hands out nothing
// more and drops whatever it is fed. A new authentic frame whose message
// does not decode (a kind this core does not know) is skipped whole and
// counts as a good frame.
class FrameReader {
 public:
  explicit FrameReader(const NoncePrefix& peer_prefix) : prefix_(peer_prefix) {}

  // Appends bytes as they arrive from the connection.
  void feed(std::span<const std::uint8_t> bytes);
  // Room for n more bytes behind those held, for a socket read to fill in
  // place; commit then says how many it put there. Nothing is fed meanwhile.
  std::span<std::uint8_t> prepare(std::size_t n);
  void commit(std::size_t n);
  // Bytes held that have not been consumed as frames or skipped.
  std::size_t buffered() const { return end_ - start_; }
  const NoncePrefix& peer_prefix() const { return prefix_; }
  const FrameInfo& last_frame() const { return last_; }
  const FrameDiscards& discards() const { return discards_; }
  // True once too many frames in a row failed: the caller closes the link.
  bool refusing() const { return failed_in_a_row_ >= kMaxFailedFramesInARow; }

  // The next message that opens under key and decodes, or nothing until more
  // bytes are fed (or ever, once refusing). Only the caller's time-out ends a
  // wait for a frame that a header has announced.
  friend std::optional<Message> read_encrypted_frame(FrameReader& r, const crypto::Key& key);

 private:
  void drop_front(std::size_t n);
  void discard_front(std::size_t n);

  NoncePrefix prefix_;
  std::vector<std::uint8_t> buf_;
  std::size_t start_ = 0;  // consumed bytes at the front of buf_
  std::size_t end_ = 0;    // bytes of buf_ in use; the rest is room for reads
  std::vector<std::uint8_t> plain_;
  FrameInfo last_;
  FrameDiscards discards_;
  unsigned failed_in_a_row_ = 0;
};

Result<void> write_encrypted_frame(FrameWriter& w, const crypto::Key& key, const Message& m,
                                   std::vector<std::uint8_t>& out);
std::optional<Message> read_encrypted_frame(FrameReader& r, const crypto::Key& key);

// Both halves of a link once the hellos have crossed.
struct FrameLink {
  FrameWriter writer;
  FrameReader reader;
};

// The link from the local prefix (already sent) and what has been received
// so far: the peer's hello, and any bytes behind it, which stay for the
// first frame.
Result<FrameLink> make_frame_link(const NoncePrefix& local_prefix,
                                  std::span<const std::uint8_t> received);

}  // namespace pondrel::wire
