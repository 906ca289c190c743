// libFuzzer target: the frame reader fed a stream mixing raw bytes and
// genuine frames (so the fuzzer reaches the paths behind authentication).
// The input is a script of operations:
//   0: raw bytes    [len] [bytes...]
//   1: a frame      [counter u8] [len] [plaintext...]  sealed under the key
//   2: feed what has been built, in chunks of [size] bytes, reading between
// Whatever the stream, every frame handed out must have a counter above the
// one before, the reader must never hold more than one frame's worth of
// bytes plus what has not yet been looked at, and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "crypto/aead.hpp"
#include "wire/frame.hpp"
#include "wire/varint.hpp"

namespace {
using namespace pondrel;
using namespace pondrel::wire;

const NoncePrefix kPrefix{1, 2, 3, 4, 5, 6, 7, 8};

crypto::Key fixed_key() {
  crypto::Key k;
  for (std::size_t i = 0; i < k.bytes.size(); ++i) k.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return k;
}

void append_frame(std::vector<std::uint8_t>& out, const crypto::Key& key, std::uint32_t counter,
                  std::span<const std::uint8_t> plain) {
  std::uint8_t c[4] = {static_cast<std::uint8_t>(counter), static_cast<std::uint8_t>(counter >> 8),
                       static_cast<std::uint8_t>(counter >> 16), static_cast<std::uint8_t>(counter >> 24)};
  std::uint8_t len[10];
  std::size_t n = put_varint(plain.size() + 20, len);
  out.insert(out.end(), {'P', 'D'});
  out.insert(out.end(), len, len + n);
  out.insert(out.end(), c, c + 4);
  crypto::Nonce nonce{};
  std::copy(kPrefix.begin(), kPrefix.end(), nonce.begin());
  std::copy(c, c + 4, nonce.begin() + 8);
  crypto::seal_append(key, nonce, plain, out);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const crypto::Key key = fixed_key();
  FrameReader reader(kPrefix);
  std::vector<std::uint8_t> stream;
  std::size_t fed = 0;
  std::optional<std::uint32_t> last;
  std::size_t i = 0;
  auto drain = [&] {
    while (auto m = read_encrypted_frame(reader, key)) {
      auto c = reader.last_frame().counter;
      if (!c || (last && *c <= *last)) std::abort();
      last = c;
    }
    // Beyond the bytes of one pending frame (at most 1 MiB plus its
    // header) and one chunk fed behind it, the reader keeps nothing.
    if (reader.buffered() > (std::size_t{1} << 20) + 8 + 4096) std::abort();
  };
  auto feed_to = [&](std::size_t chunk) {
    if (chunk == 0) chunk = 1;
    while (fed < stream.size()) {
      std::size_t n = std::min(chunk, stream.size() - fed);
      reader.feed(std::span(stream).subspan(fed, n));
      fed += n;
      drain();
    }
  };
  while (i < size) {
    std::uint8_t op = data[i++] % 3;
    if (op == 0 && i < size) {
      std::size_t want = data[i++];
      std::size_t n = std::min(want, size - i);
      stream.insert(stream.end(), data + i, data + i + n);
      i += n;
    } else if (op == 1 && i + 1 < size) {
      std::uint32_t counter = data[i++];
      std::size_t want = data[i++];
      std::size_t n = std::min(want, size - i);
      append_frame(stream, key, counter, std::span(data + i, n));
      i += n;
    } else if (op == 2 && i < size) {
      feed_to(data[i++]);
    }
  }
  feed_to(4096);
  return 0;
}
