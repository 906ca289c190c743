#include "crypto/share_keys.hpp"

#include <sodium.h>

namespace pondrel::crypto {

namespace {
void update(crypto_hash_sha256_state& st, std::string_view s) {
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
}  // namespace

Key hash_share_credentials(std::string_view share_name, std::optional<std::string_view> password) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  update(st, share_name);
  update(st, ":");
  if (password) update(st, *password);
  Key key;
  crypto_hash_sha256_final(&st, key.bytes.data());
  sodium_memzero(&st, sizeof st);
  return key;
}

Key derive_frame_key() {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  update(st, kFrameKeyLabels.domain);
  update(st, kFrameKeyLabels.context);
  Key key;
  crypto_hash_sha256_final(&st, key.bytes.data());
  return key;
}

}  // namespace pondrel::crypto
