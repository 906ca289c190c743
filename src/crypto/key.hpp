#pragma once
// A 32-byte symmetric key that wipes itself when it goes away, so copies
// made for one seal or open leave nothing behind on the stack.
#include <array>
#include <cstdint>
#include <span>

namespace pondrel::crypto {

inline constexpr std::size_t kKeySize = 32;

struct Key {
  std::array<std::uint8_t, kKeySize> bytes{};

  Key() = default;
  explicit Key(const std::array<std::uint8_t, kKeySize>& b) : bytes(b) {}
  Key(const Key&) = default;
  Key& operator=(const Key&) = default;
  ~Key();

  std::span<const std::uint8_t, kKeySize> view() const { return bytes; }
  // Constant time, so a comparison never tells how many bytes matched.
  friend bool operator==(const Key& a, const Key& b);
};

}  // namespace pondrel::crypto
