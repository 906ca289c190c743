#include "crypto/auth_proof.hpp"

#include <sodium.h>

namespace pondrel::crypto {

std::string_view auth_role_text(AuthRole role) {
  return role == AuthRole::Client ? "client" : "bulk";
}

AuthProof auth_proof(const Key& group_key, AuthRole role, const HelloPrefix& client_prefix,
                     const HelloPrefix& server_prefix) {
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, group_key.bytes.data(), group_key.bytes.size());
  auto feed = [&](const void* p, std::size_t n) {
    crypto_auth_hmacsha256_update(&st, static_cast<const unsigned char*>(p), n);
  };
  feed(kAuthProofLabel.data(), kAuthProofLabel.size());
  auto role_text = auth_role_text(role);
  feed(role_text.data(), role_text.size());
  feed(client_prefix.data(), client_prefix.size());
  feed(server_prefix.data(), server_prefix.size());
  AuthProof out{};
  crypto_auth_hmacsha256_final(&st, out.data());
  sodium_memzero(&st, sizeof st);
  return out;
}

bool verify_auth_proof(const Key& group_key, AuthRole role, const HelloPrefix& client_prefix,
                       const HelloPrefix& server_prefix, const AuthProof& presented) {
  AuthProof expected = auth_proof(group_key, role, client_prefix, server_prefix);
  bool ok = sodium_memcmp(expected.data(), presented.data(), expected.size()) == 0;
  sodium_memzero(expected.data(), expected.size());
  return ok;
}

}  // namespace pondrel::crypto
