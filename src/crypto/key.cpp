#include "crypto/key.hpp"

#include <sodium.h>

namespace pondrel::crypto {

Key::~Key() { sodium_memzero(bytes.data(), bytes.size()); }

bool operator==(const Key& a, const Key& b) {
  return sodium_memcmp(a.bytes.data(), b.bytes.data(), kKeySize) == 0;
}

}  // namespace pondrel::crypto
