#pragma once
// Random sources, injectable so tests can fix what would be random.
#include <cstdint>
#include <span>

namespace pondrel {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::span<std::uint8_t> out) = 0;
  std::uint64_t next_u64();
};

// The operating system's entropy source.
RandomSource& os_random();

// A deterministic sequence for tests (splitmix64); never for keys or nonces.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
  void fill(std::span<std::uint8_t> out) override;

 private:
  std::uint64_t state_;
};

}  // namespace pondrel
