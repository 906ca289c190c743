#include "crypto/aead.hpp"

#include <sodium.h>

#include <cstdlib>

namespace pondrel::crypto {

namespace {
void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();  // libsodium cannot run here; nothing safe to do
}
}  // namespace

void seal_append(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> plain,
                 std::vector<std::uint8_t>& out) {
  ensure_sodium();
  std::size_t start = out.size();
  out.resize(start + plain.size() + kTagSize);
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + start, &written, plain.data(), plain.size(),
                                            nullptr, 0, nullptr, nonce.data(), key.bytes.data());
  out.resize(start + written);
}

bool open_into(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> sealed,
               std::vector<std::uint8_t>& out) {
  ensure_sodium();
  if (sealed.size() < kTagSize) return false;
  const std::size_t plain_size = sealed.size() - kTagSize;
  const std::uint8_t* tag = sealed.data() + plain_size;
  // Without an output buffer libsodium checks the tag only; with one it
  // would also zero the whole buffer when the check fails.
  if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(nullptr, nullptr, sealed.data(), plain_size, tag, nullptr,
                                                         0, nonce.data(), key.bytes.data()) != 0)
    return false;
  // Authentic: the plaintext is the ciphertext under the keystream from
  // block 1, as the construction (RFC 8439) encrypts it. Resizing a reused
  // buffer down fills nothing.
  out.resize(plain_size);
  crypto_stream_chacha20_ietf_xor_ic(out.data(), sealed.data(), plain_size, nonce.data(), 1, key.bytes.data());
  return true;
}

}  // namespace pondrel::crypto
