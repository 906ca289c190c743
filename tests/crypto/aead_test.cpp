#include <gtest/gtest.h>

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

TEST(Aead, RefusesWhatDoesNotAuthenticate) {
  Nonce nonce{};
  std::vector<std::uint8_t> sealed;
  std::vector<std::uint8_t> plain(100, 0x42);
  seal_append(test_key(), nonce, plain, sealed);
  std::vector<std::uint8_t> out{1, 2, 3};

  auto flipped = sealed;
  flipped[50] ^= 1;
  EXPECT_FALSE(open_into(test_key(), nonce, flipped, out));
  EXPECT_TRUE(out.empty());

  Nonce other = nonce;
  other[11] = 1;
  EXPECT_FALSE(open_into(test_key(), other, sealed, out));

  Key wrong = test_key();
  wrong.bytes[0] ^= 1;
  EXPECT_FALSE(open_into(wrong, nonce, sealed, out));

  EXPECT_FALSE(open_into(test_key(), nonce, std::span(sealed).first(15), out));
}

}  // namespace
}  // namespace pondrel::crypto
