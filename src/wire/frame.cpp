#include "wire/frame.hpp"

#include <algorithm>
#include <cstring>

#include "common/log.hpp"
#include "crypto/aead.hpp"
#include "wire/codec.hpp"
#include "wire/varint.hpp"

namespace pondrel::wire {

namespace {

const pondrel::log::Logger kFrameLog("pondrel::net");

crypto::Nonce frame_nonce(const NoncePrefix& prefix, const std::uint8_t* counter_bytes) {
  crypto::Nonce n{};
  std::memcpy(n.data(), prefix.data(), prefix.size());
  std::memcpy(n.data() + prefix.size(), counter_bytes, 4);
  return n;
}

// Position of the first marker in [p, end), or end.
const std::uint8_t* find_marker(const std::uint8_t* p, const std::uint8_t* end) {
  while (end - p >= 2) {
    // A first marker byte with room for the second behind it.
    auto hit = static_cast<const std::uint8_t*>(std::memchr(p, kFrameMarker[0], end - p - 1));
    if (hit == nullptr) return end;
    if (hit[1] == kFrameMarker[1]) return hit;
    p = hit + 1;
  }
  return end;
}

}  // namespace

NoncePrefix draw_nonce_prefix(RandomSource& random) {
  NoncePrefix p{};
  random.fill(p);
  return p;
}

std::array<std::uint8_t, kHelloSize> encode_frame_hello(const NoncePrefix& prefix) {
  std::array<std::uint8_t, kHelloSize> h{};
  std::copy(kHelloMagic.begin(), kHelloMagic.end(), h.begin());
  std::copy(prefix.begin(), prefix.end(), h.begin() + kHelloMagic.size());
  return h;
}

Result<NoncePrefix> parse_frame_hello(std::span<const std::uint8_t> received) {
  if (received.size() < kHelloSize) return fail(ErrorKind::UnexpectedEof, "early eof");
  if (!std::equal(kHelloMagic.begin(), kHelloMagic.end(), received.begin()))
    return fail(ErrorKind::InvalidData, "bad frame hello");
  NoncePrefix p{};
  std::copy_n(received.begin() + kHelloMagic.size(), p.size(), p.begin());
  return p;
}

std::size_t encode_frame_length(std::uint32_t length, std::array<std::uint8_t, 5>& out) {
  return put_varint(length, out.data());
}

Result<void> write_encrypted_frame(FrameWriter& w, const crypto::Key& key, const Message& m,
                                   std::vector<std::uint8_t>& out) {
  if (w.counter_ == 0xFFFFFFFF)
    return fail(ErrorKind::InvalidData, "frame nonce exhausted; reconnect required");
  std::uint32_t counter = w.counter_++;

  w.plain_.clear();
  // A chunk's payload goes to the cipher from the message itself.
  const std::span<const std::uint8_t> tail = encode_message_head(m, w.plain_);
  const std::size_t plain_size = w.plain_.size() + tail.size();
  std::size_t sealed = plain_size + crypto::kTagSize;
  // A frame above the readers' bound would be written, then silently
  // skipped by every reader; the producer hears of it here instead.
  if (sealed > kMaxFrameLength - 4) return fail(ErrorKind::InvalidInput, "message too large");
  auto length = static_cast<std::uint32_t>(sealed + 4);

  std::array<std::uint8_t, 5> len_bytes{};
  std::size_t n = encode_frame_length(length, len_bytes);
  std::uint8_t counter_bytes[4] = {static_cast<std::uint8_t>(counter), static_cast<std::uint8_t>(counter >> 8),
                                   static_cast<std::uint8_t>(counter >> 16),
                                   static_cast<std::uint8_t>(counter >> 24)};
  out.reserve(out.size() + 2 + n + length);
  out.insert(out.end(), kFrameMarker.begin(), kFrameMarker.end());
  out.insert(out.end(), len_bytes.begin(), len_bytes.begin() + n);
  out.insert(out.end(), counter_bytes, counter_bytes + 4);
  crypto::seal_append(key, frame_nonce(w.prefix_, counter_bytes), w.plain_, tail, out);

  w.last_ = FrameInfo{plain_size, sealed, length, 2 + n + length, counter};
  return {};
}

void FrameReader::feed(std::span<const std::uint8_t> bytes) {
  if (refusing()) return;  // the link is being closed; nothing more is read
  auto room = prepare(bytes.size());
  if (!bytes.empty()) std::memcpy(room.data(), bytes.data(), bytes.size());
  commit(bytes.size());
}

std::span<std::uint8_t> FrameReader::prepare(std::size_t n) {
  // Compact only once the consumed front outweighs what is still held, so
  // skipping garbage byte by byte stays linear.
  if (start_ > 0 && start_ >= end_ - start_) {
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (buf_.size() < end_ + n) buf_.resize(end_ + n);
  return {buf_.data() + end_, n};
}

void FrameReader::commit(std::size_t n) {
  // A refusing reader takes nothing more: the link is being closed.
  if (!refusing()) end_ = std::min(end_ + n, buf_.size());
}

void FrameReader::drop_front(std::size_t n) {
  start_ += n;
  if (start_ == end_) start_ = end_ = 0;
}

void FrameReader::discard_front(std::size_t n) {
  discards_.bytes_discarded += n;
  drop_front(n);
}

std::optional<Message> read_encrypted_frame(FrameReader& r, const crypto::Key& key) {
  for (;;) {
    if (r.refusing()) return std::nullopt;
    const std::uint8_t* begin = r.buf_.data() + r.start_;
    const std::uint8_t* end = r.buf_.data() + r.end_;
    const std::uint8_t* marker = find_marker(begin, end);
    if (marker == end) {
      // The last byte may be the first half of a marker.
      if (end - begin > 1) r.discard_front(static_cast<std::size_t>(end - begin - 1));
      return std::nullopt;
    }
    r.discard_front(static_cast<std::size_t>(marker - begin));
    begin = r.buf_.data() + r.start_;
    end = r.buf_.data() + r.end_;
    std::size_t avail = static_cast<std::size_t>(end - begin);
    if (avail < 3) return std::nullopt;

    std::uint32_t length = 0;
    std::size_t n = 0;
    switch (read_varint<std::uint32_t, 5>(begin + 2, end, length, n)) {
      case VarintRead::NeedMore: return std::nullopt;
      case VarintRead::Refused: n = 5; length = 0xFFFFFFFF; break;
      case VarintRead::Ok: break;
    }
    if ((n == 5 && begin[2 + 4] >= 16) || length > kMaxFrameLength) {
      kFrameLog.debug_limited("Discarding frame header with invalid length and scanning for next header");
      ++r.discards_.frames_skipped;
      r.discard_front(1);
      continue;
    }
    if (length < kMinFrameLength) {
      kFrameLog.debug_limited("Discarding undersized encrypted frame and scanning for next header");
      ++r.discards_.frames_skipped;
      r.discard_front(1);
      continue;
    }
    std::size_t total = 2 + n + length;
    if (avail < total) return std::nullopt;

    const std::uint8_t* counter_bytes = begin + 2 + n;
    std::uint32_t counter = static_cast<std::uint32_t>(counter_bytes[0]) |
                            static_cast<std::uint32_t>(counter_bytes[1]) << 8 |
                            static_cast<std::uint32_t>(counter_bytes[2]) << 16 |
                            static_cast<std::uint32_t>(counter_bytes[3]) << 24;
    std::span<const std::uint8_t> sealed(counter_bytes + 4, length - 4);
    if (!crypto::open_into(key, frame_nonce(r.prefix_, counter_bytes), sealed, r.plain_)) {
      kFrameLog.debug_limited("Discarding corrupt encrypted frame and scanning for next frame header");
      ++r.discards_.frames_skipped;
      ++r.failed_in_a_row_;
      r.discard_front(1);
      continue;
    }
    // Senders count up strictly, so an authentic frame at or below the last
    // accepted counter is a copy an attacker replays; its extent is
    // authentic, so it is skipped whole.
    if (r.last_.counter && counter <= *r.last_.counter) {
      kFrameLog.debug_limited("Discarding replayed encrypted frame counter={} last={}", counter, *r.last_.counter);
      ++r.discards_.frames_skipped;
      ++r.failed_in_a_row_;
      r.discard_front(total);
      continue;
    }
    // From here the frame is authentic and new: its sender holds the key, so
    // its extent is the sender's own and nothing inside it can be the start
    // of another frame. One this core cannot decode (a newer peer's message
    // kind) is passed over whole and costs the link nothing.
    std::optional<Message> message = decode_message(r.plain_);
    r.failed_in_a_row_ = 0;
    r.last_ = FrameInfo{r.plain_.size(), sealed.size(), length, total, counter};
    r.drop_front(total);
    if (!message) {
      kFrameLog.debug_limited("Skipping an authentic frame whose message this core does not read tag={} plain_bytes={}",
                              r.plain_.empty() ? 0u : unsigned{r.plain_[0]}, r.plain_.size());
      continue;
    }
    return message;
  }
}

Result<FrameLink> make_frame_link(const NoncePrefix& local_prefix,
                                  std::span<const std::uint8_t> received) {
  auto peer = parse_frame_hello(received);
  if (!peer) return unexpected(peer.error());
  FrameLink link{FrameWriter(local_prefix), FrameReader(*peer)};
  link.reader.feed(received.subspan(kHelloSize));
  return link;
}

}  // namespace pondrel::wire
