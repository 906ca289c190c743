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
  out.clear();
  if (sealed.size() < kTagSize) return false;
  out.resize(sealed.size() - kTagSize);
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, sealed.data(),
                                                sealed.size(), nullptr, 0, nonce.data(),
                                                key.bytes.data()) != 0) {
    out.clear();
    return false;
  }
  out.resize(written);
  return true;
}

}  // namespace pondrel::crypto
