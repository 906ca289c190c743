#include <gtest/gtest.h>
#include <sodium.h>

#include "crypto/aead.hpp"
#include "support/hex.hpp"

namespace pondrel::crypto {
namespace {

Key test_key() {
  Key k;
  for (std::size_t i = 0; i < k.bytes.size(); ++i) k.bytes[i] = static_cast<std::uint8_t>(i);
  return k;
}

// RFC 8439 shape, checked against an independent implementation (Python's
// cryptography package): key 00..1f, nonce 01..08 ‖ 00 00 00 00, plaintext 0a.
TEST(Aead, SealsLikeChaCha20Poly1305Ietf) {
  Nonce nonce{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
  std::vector<std::uint8_t> out{0xEE};  // sealing appends
  std::vector<std::uint8_t> plain{0x0A};
  seal_append(test_key(), nonce, plain, out);
  EXPECT_EQ(test::to_hex(out), "ee" "d4e811223b5dc7d8b922feae8bdf8e660a");

  std::vector<std::uint8_t> opened;
  ASSERT_TRUE(open_into(test_key(), nonce, std::span(out).subspan(1), opened));
  EXPECT_EQ(opened, plain);
}

// A refused open writes nothing: whatever the buffer held stays, so forged
// data costs the tag check and no buffer is filled for it.
TEST(Aead, RefusesWhatDoesNotAuthenticateAndLeavesTheBufferAlone) {
  // A small frame and a large one: they are opened by different code.
  for (std::size_t size : {100, 2000}) {
    Nonce nonce{};
    std::vector<std::uint8_t> sealed;
    std::vector<std::uint8_t> plain(size, 0x42);
    seal_append(test_key(), nonce, plain, sealed);
    auto flipped = sealed;
    flipped[50] ^= 1;
    auto flipped_tag = sealed;
    flipped_tag.back() ^= 1;
    Nonce other = nonce;
    other[11] = 1;
    Key wrong = test_key();
    wrong.bytes[0] ^= 1;

    struct Case {
      const char* name;
      Key key;
      Nonce nonce;
      std::span<const std::uint8_t> sealed;
    };
    const Case cases[] = {
        {"flipped ciphertext bit", test_key(), nonce, flipped},
        {"flipped tag bit", test_key(), nonce, flipped_tag},
        {"other nonce", test_key(), other, sealed},
        {"other key", wrong, nonce, sealed},
        {"shorter than a tag", test_key(), nonce, std::span(sealed).first(15)},
    };
    const std::vector<std::uint8_t> before(3000, 0xEE);
    for (const auto& c : cases) {
      auto out = before;
      EXPECT_FALSE(open_into(c.key, c.nonce, c.sealed, out)) << c.name << " " << size;
      EXPECT_EQ(out, before) << c.name << " " << size;
    }

    // A buffer bigger than the plaintext is cut to it.
    auto out = before;
    ASSERT_TRUE(open_into(test_key(), nonce, sealed, out)) << size;
    EXPECT_EQ(out, plain) << size;
  }
}

// Every length around the cipher's 64-byte blocks and the tag's 16-byte
// pad, up to a frame's size: the bytes must be those of another
// implementation of the construction, and open back to the plaintext.
TEST(Aead, MatchesLibsodiumAtEveryBlockAndPadBoundary) {
  ASSERT_GE(sodium_init(), 0);
  Nonce nonce{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xFF, 0x7F};
  for (std::size_t size : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 511, 512, 513, 1000, 16384, 16384 + 33, 1 << 20}) {
    std::vector<std::uint8_t> plain(size);
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 31 + 7);
    std::vector<std::uint8_t> sealed;
    seal_append(test_key(), nonce, plain, sealed);
    std::vector<std::uint8_t> expected(size + kTagSize);
    unsigned long long n = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(expected.data(), &n, plain.data(), plain.size(), nullptr, 0, nullptr,
                                              nonce.data(), test_key().bytes.data());
    EXPECT_EQ(sealed, expected) << size;
    std::vector<std::uint8_t> opened(3, 0xEE);
    ASSERT_TRUE(open_into(test_key(), nonce, sealed, opened)) << size;
    EXPECT_EQ(opened, plain) << size;
    // Given in two pieces, split anywhere, the plaintext seals the same.
    const std::span<const std::uint8_t> whole(plain);
    for (std::size_t cut : {std::size_t{0}, size / 3, size}) {
      std::vector<std::uint8_t> pieces{0xAB};  // sealing appends
      seal_append(test_key(), nonce, whole.first(cut), whole.subspan(cut), pieces);
      EXPECT_EQ(std::vector<std::uint8_t>(pieces.begin() + 1, pieces.end()), expected) << size << " cut " << cut;
    }
  }
}

}  // namespace
}  // namespace pondrel::crypto
