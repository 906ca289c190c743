#include "crypto/aead.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace pondrel::crypto {

// libcrypto's ChaCha20 and Poly1305 use the wide vector units this machine
// class has, about four times libsodium's rate on 16 KiB frames: a large
// clipboard transfer is sealed on one side and opened on the other, frame
// by frame, and these two passes were most of its time. The construction
// (RFC 8439, no associated data) and so every byte on the wire are the same.
//
// Small frames (input, heartbeats) take libsodium instead: a pointer move is
// sealed and opened once every few milliseconds, with the caches gone cold
// in between, and libsodium's one plain call runs about three times faster
// then than libcrypto's keyed re-initialisation through its provider layer.
// Below this size it is also the faster of the two warm.

namespace {

// Algorithms fetched once: an implicit fetch per call costs a lookup under
// a global lock.
struct AeadAlgorithms {
  EVP_CIPHER* aead = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  EVP_CIPHER* stream = EVP_CIPHER_fetch(nullptr, "ChaCha20", nullptr);
  EVP_MAC* poly1305 = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
};

const AeadAlgorithms& algorithms() {
  static const AeadAlgorithms algs = [] {
    AeadAlgorithms a;
    // Without them nothing can be sealed or opened; nothing safe to do.
    if (a.aead == nullptr || a.stream == nullptr || a.poly1305 == nullptr) std::abort();
    return a;
  }();
  return algs;
}

// Each thread keeps its contexts: sealing and opening run on several
// network threads at once, and a context made per frame would cost an
// allocation per frame; one context per algorithm keeps each one's state
// set up between calls.
struct AeadContexts {
  EVP_CIPHER_CTX* aead = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* stream = EVP_CIPHER_CTX_new();
  EVP_MAC_CTX* mac = EVP_MAC_CTX_new(algorithms().poly1305);
  AeadContexts() {
    if (aead == nullptr || stream == nullptr || mac == nullptr) std::abort();
  }
  ~AeadContexts() {
    EVP_MAC_CTX_free(mac);
    EVP_CIPHER_CTX_free(stream);
    EVP_CIPHER_CTX_free(aead);
  }
};

AeadContexts& contexts() {
  thread_local AeadContexts ctx;
  return ctx;
}

// ChaCha20's 16-byte IV: the 32-bit block counter (little endian), then the nonce.
std::array<std::uint8_t, 16> stream_iv(const Nonce& nonce, std::uint32_t block) {
  std::array<std::uint8_t, 16> iv{};
  for (int i = 0; i < 4; ++i) iv[i] = static_cast<std::uint8_t>(block >> (8 * i));
  std::memcpy(iv.data() + 4, nonce.data(), nonce.size());
  return iv;
}

// Encrypts n bytes through the context's running cipher.
bool encrypt_update(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t done = 0;
  while (done < n) {
    const int step = static_cast<int>(std::min<std::size_t>(n - done, 1u << 30));
    int written = 0;
    if (EVP_EncryptUpdate(ctx, out + done, &written, in + done, step) != 1 || written != step) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// XORs n bytes of key stream from `block` on into out.
bool chacha20_xor(EVP_CIPHER_CTX* ctx, const Key& key, const Nonce& nonce, std::uint32_t block,
                  const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  const auto iv = stream_iv(nonce, block);
  return EVP_EncryptInit_ex2(ctx, algorithms().stream, key.bytes.data(), iv.data(), nullptr) == 1 &&
         encrypt_update(ctx, in, n, out);
}

// The tag RFC 8439 gives ciphertext with no associated data, its one-time
// key from the stream's block 0. The stream is left at block 1, where the
// ciphertext's key stream starts, so opening goes on in the same context
// instead of setting the key up a second time.
bool tag_of(AeadContexts& ctx, const Key& key, const Nonce& nonce, std::span<const std::uint8_t> cipher,
            std::array<std::uint8_t, kTagSize>& tag) {
  std::array<std::uint8_t, 64> block0{};
  const std::array<std::uint8_t, 64> zeros{};
  bool ok = chacha20_xor(ctx.stream, key, nonce, 0, zeros.data(), zeros.size(), block0.data()) &&
            EVP_MAC_init(ctx.mac, block0.data(), 32, nullptr) == 1 &&
            EVP_MAC_update(ctx.mac, cipher.data(), cipher.size()) == 1;
  OPENSSL_cleanse(block0.data(), block0.size());
  if (!ok) return false;
  const std::array<std::uint8_t, 16> pad{};
  if (const std::size_t rest = cipher.size() % 16; rest != 0 && EVP_MAC_update(ctx.mac, pad.data(), 16 - rest) != 1)
    return false;
  std::array<std::uint8_t, 16> lengths{};  // associated data 0, then the ciphertext's
  for (int i = 0; i < 8; ++i) lengths[8 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(cipher.size()) >> (8 * i));
  std::size_t out = 0;
  return EVP_MAC_update(ctx.mac, lengths.data(), lengths.size()) == 1 &&
         EVP_MAC_final(ctx.mac, tag.data(), &out, tag.size()) == 1 && out == tag.size();
}

constexpr std::size_t kSmallFrame = 512;

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

void seal_append(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> plain,
                 std::vector<std::uint8_t>& out) {
  seal_append(key, nonce, plain, {}, out);
}

void seal_append(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> head,
                 std::span<const std::uint8_t> tail, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  const std::size_t plain_size = head.size() + tail.size();
  out.resize(start + plain_size + kTagSize);
  std::uint8_t* sealed = out.data() + start;
  if (plain_size <= kSmallFrame && sodium_ready()) {
    // Joined in place, then sealed in place: libsodium allows it.
    if (!head.empty()) std::memcpy(sealed, head.data(), head.size());
    if (!tail.empty()) std::memcpy(sealed + head.size(), tail.data(), tail.size());
    unsigned long long tag_size = 0;
    if (crypto_aead_chacha20poly1305_ietf_encrypt_detached(sealed, sealed + plain_size, &tag_size, sealed,
                                                           plain_size, nullptr, 0, nullptr, nonce.data(),
                                                           key.bytes.data()) != 0 ||
        tag_size != kTagSize)
      std::abort();
    return;
  }
  EVP_CIPHER_CTX* ctx = contexts().aead;
  int rest = 0;
  const bool ok = EVP_EncryptInit_ex2(ctx, algorithms().aead, key.bytes.data(), nonce.data(), nullptr) == 1 &&
                  encrypt_update(ctx, head.data(), head.size(), sealed) &&
                  encrypt_update(ctx, tail.data(), tail.size(), sealed + head.size()) &&
                  EVP_EncryptFinal_ex(ctx, sealed + plain_size, &rest) == 1 && rest == 0 &&
                  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize), sealed + plain_size) == 1;
  // A seal that cannot complete would put unauthenticated bytes on the wire.
  if (!ok) std::abort();
}

bool open_into(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> sealed,
               std::vector<std::uint8_t>& out) {
  if (sealed.size() < kTagSize) return false;
  const std::size_t plain_size = sealed.size() - kTagSize;
  if (plain_size <= kSmallFrame && sodium_ready()) {
    // libsodium checks the tag first too, but clears its output on a
    // refusal; a small buffer of its own keeps `out` as it was.
    std::array<std::uint8_t, kSmallFrame> plain;
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(plain.data(), nullptr, sealed.data(), plain_size,
                                                           sealed.data() + plain_size, nullptr, 0, nonce.data(),
                                                           key.bytes.data()) != 0)
      return false;
    out.assign(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(plain_size));
    return true;
  }
  AeadContexts& ctx = contexts();
  // The tag first, over the ciphertext alone: forged bytes cost that pass
  // and leave out untouched.
  std::array<std::uint8_t, kTagSize> tag{};
  if (!tag_of(ctx, key, nonce, sealed.first(plain_size), tag)) return false;
  if (CRYPTO_memcmp(tag.data(), sealed.data() + plain_size, kTagSize) != 0) return false;
  // Authentic: the plaintext is the ciphertext under the key stream from
  // block 1, as the construction encrypts it, which is where tag_of left
  // the stream. Resizing a reused buffer down fills nothing.
  out.resize(plain_size);
  return encrypt_update(ctx.stream, sealed.data(), plain_size, out.data());
}

}  // namespace pondrel::crypto
