#include "clipboard/ids.hpp"

namespace pondrel::clipboard {

namespace {

std::uint64_t first_id(RandomSource& random) {
  constexpr std::uint64_t kStartBits = 62;
  return (random.next_u64() >> (64 - kStartBits)) + 1;
}

}  // namespace

IdMaker::IdMaker(RandomSource& random) : next_(first_id(random)) {}

}  // namespace pondrel::clipboard
