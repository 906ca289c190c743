#pragma once
// What Auth and BulkAuth present as their password_hash: proof that the
// sender holds the group key, bound to one connection. The group key itself
// never travels; the handshake frames are sealed under the frame key, which
// every copy of the program knows, so anything placed in them is public.
//
//   proof = HMAC-SHA-256(group key, kAuthProofLabel ‖ role ‖ client prefix ‖ server prefix)
//
// role is "client" for Auth and "bulk" for BulkAuth; the prefixes are the
// 8-byte nonce prefixes of the two frame hellos of this connection (the
// dialling side's first). A proof recorded on one connection is worthless on
// any other, because the server's prefix is new for every connection.
#include <array>
#include <cstdint>
#include <string_view>

#include "crypto/key.hpp"

namespace pondrel::crypto {

inline constexpr std::string_view kAuthProofLabel = "pondrel auth proof v1";

enum class AuthRole { Client, Bulk };
std::string_view auth_role_text(AuthRole role);

using AuthProof = std::array<std::uint8_t, 32>;
using HelloPrefix = std::array<std::uint8_t, 8>;

AuthProof auth_proof(const Key& group_key, AuthRole role, const HelloPrefix& client_prefix,
                     const HelloPrefix& server_prefix);

// Recomputes the proof and compares in constant time.
bool verify_auth_proof(const Key& group_key, AuthRole role, const HelloPrefix& client_prefix,
                       const HelloPrefix& server_prefix, const AuthProof& presented);

}  // namespace pondrel::crypto
