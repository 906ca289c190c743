#pragma once
// ChaCha20-Poly1305 (IETF: 12-byte nonce, 16-byte tag), no associated data.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/key.hpp"

namespace pondrel::crypto {

inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
using Nonce = std::array<std::uint8_t, kNonceSize>;

// Appends ciphertext and tag (plain.size() + 16 bytes) to out.
void seal_append(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> plain,
                 std::vector<std::uint8_t>& out);
// The same for the plaintext head ‖ tail, given in two pieces so that
// neither is copied to join them.
void seal_append(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> head,
                 std::span<const std::uint8_t> tail, std::vector<std::uint8_t>& out);

// Replaces out with the plaintext; false when the bytes are shorter than a
// tag or do not authenticate under key and nonce. The tag is checked before
// anything is written, so a refused open leaves out as it was and costs the
// tag check alone: forged data makes nobody fill a buffer it then throws away.
bool open_into(const Key& key, const Nonce& nonce, std::span<const std::uint8_t> sealed,
               std::vector<std::uint8_t>& out);

}  // namespace pondrel::crypto
