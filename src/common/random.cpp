#include "common/random.hpp"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

namespace pondrel {

std::uint64_t RandomSource::next_u64() {
  std::uint8_t b[8];
  fill(b);
  std::uint64_t v;
  std::memcpy(&v, b, 8);
  return v;
}

namespace {
class OsRandom final : public RandomSource {
 public:
  OsRandom() {
    if (sodium_init() < 0) std::abort();  // no entropy source: nothing safe to do
  }
  void fill(std::span<std::uint8_t> out) override { randombytes_buf(out.data(), out.size()); }
};
}  // namespace

RandomSource& os_random() {
  static OsRandom r;
  return r;
}

void SeededRandom::fill(std::span<std::uint8_t> out) {
  std::size_t i = 0;
  while (i < out.size()) {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    for (int k = 0; k < 8 && i < out.size(); ++k) out[i++] = static_cast<std::uint8_t>(z >> (8 * k));
  }
}

}  // namespace pondrel
